#include "script/load.h"

#include <exception>
#include <new>

#include "script/builder.h"
#include "script/interpreter.h"

namespace pistara {

std::expected<EngineDescription, std::string> loadEngine(const std::string& scriptPath,
                                                         const std::vector<std::string>& searchFolders) {
  // Everything a load makes lives in this interpreter and goes with it, on success or not.
  try {
    script::Interpreter in;
    in.folders = searchFolders;
    in.run(scriptPath);
    return script::buildDescription(in);
  } catch (const script::ScriptError& e) {
    return std::unexpected(e.msg);
  } catch (const std::bad_alloc&) {
    return std::unexpected("the engine script needs too much memory");
  } catch (const std::exception& e) {
    return std::unexpected(std::string("the engine could not be loaded: ") + e.what());
  }
}

}  // namespace pistara
