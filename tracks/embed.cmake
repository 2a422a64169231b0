# cmake -DOUT=file.cpp -DFIRST=tracks.json -DSECOND=more.json -P embed.cmake: the two track lists
# as byte arrays, so the program carries them inside itself.
function(bytes var file)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" hex "${hex}")
  set(${var} "${hex}" PARENT_SCOPE)
endfunction()
bytes(first ${FIRST})
bytes(second ${SECOND})
file(WRITE ${OUT}.tmp "// Made by tracks/embed.cmake from the shipped track lists.
#include <string_view>
namespace tracks {
namespace {
const unsigned char firstBytes[] = {\n${first}0};
const unsigned char secondBytes[] = {\n${second}0};
}
std::string_view FirstList() { return {reinterpret_cast<const char*>(firstBytes), sizeof firstBytes - 1}; }
std::string_view SecondList() { return {reinterpret_cast<const char*>(secondBytes), sizeof secondBytes - 1}; }
}
")
file(RENAME ${OUT}.tmp ${OUT})
