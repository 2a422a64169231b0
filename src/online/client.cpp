/*
 * Sends HTTP requests through libcurl and turns the JSON replies into the game's records. Every
 * request ends in the sink form of Do, which builds the address and header lines, runs one
 * transfer and maps the outcome to a Response or an Error text. Body bytes go from onBody to a
 * sink, and the other form of Do supplies one that collects them into Body. Methods that expect a
 * record pass that body through replyAs or decodeAs, where exceptions from the JSON readers become
 * Errors. Register fills cfg.ID and cfg.Key, which later requests on the same client then carry as
 * their Authorization header.
 */
#include "online/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <variant>

#include "online/wire.h"

namespace online {

namespace {

using wire::json;

std::unexpected<Error> fail(std::string_view msg) { return std::unexpected(Error{std::string(msg)}); }

// libcurl's global setup has to come before its first handle is made. call_once makes requests
// that start together on several threads wait for a single initialisation.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lowered on its own copy, so "LocalHost" matches too. The IPv6 form is listed with brackets as
// well, because libcurl's URL parser reports such a host with them.
bool loopbackHost(std::string host) {
  for (auto& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  return host.rfind("127.", 0) == 0;
}

// What the callbacks of one transfer share with Do. It lives on Do's stack, which is enough
// because curl_easy_perform returns only after the last callback. Afterwards the two flags tell a
// deliberate stop from a broken connection.
struct exchange {
  // Lets onBody ask for the status while the transfer is still running.
  CURL* curl = nullptr;
  const BodySink* sink = nullptr;
  std::string statusLine;
  std::string errorBody;
  bool failed = false;     // status 300 or more: the body is an error reply
  bool sinkStopped = false;
};

// libcurl hands over one header line per call, without a terminating zero, so the length has to
// come from size * n.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<exchange*>(user);
  std::string_view line(data, size * n);
  // Each response's status line (after a 100 Continue there is a second one); the last counts.
  if (line.rfind("HTTP/", 0) == 0) {
    auto sp = line.find(' ');
    // "HTTP/1.1 404 Not Found" leaves "404 Not Found". An HTTP/2 line has no reason phrase and
    // leaves just "404", which withReason completes later.
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
    x->statusLine = std::string(rest);
  }
  // Any other count would make libcurl abort the transfer.
  return size * n;
}

// The headers come before the body, so the status is already known here and decides where the
// bytes go: an error reply is kept in errorBody, and the caller's sink sees only the body of a
// reply below 300. Returning less than len ends the transfer with CURLE_WRITE_ERROR, which Do
// weighs against the flags set here.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<exchange*>(user);
  const size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300) {
    x->failed = true;
    // Can't wrap below zero, since no append goes past the limit. With 4000 bytes held and 500
    // arriving, room is 96, the text ends at 4096 bytes and the transfer stops.
    size_t room = errorBodyLimit - x->errorBody.size();
    x->errorBody.append(data, std::min(room, len));
    // Enough read: the rest of an error reply is never needed.
    return x->errorBody.size() >= errorBodyLimit ? 0 : len;
  }
  if (!(*x->sink)(std::string_view(data, len))) {
    x->sinkStopped = true;
    return 0;
  }
  return len;
}

// The reason phrase HTTP/2 leaves out, for the codes a server commonly gives.
std::string withReason(long code, const std::string& line) {
  // A blank means the server sent its own phrase, which is kept. A bare "404" becomes "404 Not
  // Found", while a code outside the table, such as 418, stays "418".
  if (line.find(' ') != std::string::npos) return line;
  static const std::pair<long, const char*> reasons[] = {
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {409, "Conflict"}, {413, "Content Too Large"},
      {429, "Too Many Requests"}, {500, "Internal Server Error"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  for (auto& [c, r] : reasons)
    if (c == code) return fmt::format("{} {}", code, r);
  return std::to_string(code);
}

// A line break in a value would end the header line and start another one. The loop variable must
// be unsigned: as a signed char, a byte from 0x80 up would be negative and be refused as a control
// character.
bool headerSafe(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// Readers report a mismatch by throwing, and this is where that turns into an Error. The text of
// e.what() is copied into the Error before the exception goes away.
template <class T>
std::expected<T, Error> decodeAs(const std::string& body, const std::function<T(const json&)>& read,
                                 std::optional<std::string_view> fixedError) {
  try {
    return read(wire::first(body));
  } catch (const std::exception& e) {
    return fail(fixedError ? *fixedError : std::string_view(e.what()));
  }
}

// The record's fields by their keys; an object or null (which leaves them as they are).
using field = std::pair<std::string_view, std::variant<std::string*, int64_t*, double*, bool*, Time*>>;
// The pointer type held in each field selects the matching wire::get, so a record's member types
// decide how its keys are decoded. The pointers are used only during the call, so they may point
// into a reader's local record.
void readFields(const json& v, std::initializer_list<field> fields) {
  wire::needObject(v);
  for (const auto& [key, out] : fields) std::visit([&](auto* p) { wire::get(v, key, *p); }, out);
}

Backup readBackup(const json& v) {
  Backup b;
  readFields(v, {{"name", &b.Name}, {"when", &b.When}, {"bytes", &b.Bytes}, {"summary", &b.Summary}});
  return b;
}

// When is plain text here but a Time in Backup, so the same "when" key is decoded in two different
// ways.
Row readRow(const json& v) {
  Row r;
  readFields(v, {{"rank", &r.Rank}, {"name", &r.Name}, {"you", &r.You}, {"et", &r.ET}, {"mph", &r.MPH},
                 {"car", &r.Car}, {"track", &r.Track}, {"when", &r.When}, {"money", &r.Money}, {"wins", &r.Wins}});
  return r;
}

// null counts as an empty list, and anything else that isn't an array throws. One entry that can't
// be read throws too and so discards the whole list.
template <class T>
std::vector<T> readList(const json& v, T (*one)(const json&)) {
  std::vector<T> out;
  if (v.is_null()) return out;
  if (!v.is_array()) throw std::runtime_error("cannot read " + std::string(v.type_name()) + " as a list");
  for (const auto& e : v) out.push_back(one(e));
  return out;
}

BoardInfo readBoardInfo(const json& v) {
  BoardInfo b;
  readFields(v, {{"key", &b.Key}, {"title", &b.Title}, {"count", &b.Count}});
  return b;
}

Improved readImproved(const json& v) {
  Improved i;
  readFields(v, {{"key", &i.Key}, {"title", &i.Title}, {"rank", &i.Rank}, {"count", &i.Count}});
  return i;
}

// A request whose reply body is a record; fixedError, when given, stands for any decoding error.
template <class T>
std::expected<T, Error> replyAs(std::expected<Response, Error> r, const std::function<T(const json&)>& read,
                                std::optional<std::string_view> fixedError = std::nullopt) {
  // An error from the request passes through unchanged; fixedError replaces only what goes wrong
  // while decoding.
  if (!r) return std::unexpected(r.error());
  return decodeAs<T>(r->Body, read, fixedError);
}

// Requests are compact JSON with their keys in the records' own order.
std::string compact(const nlohmann::ordered_json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// "a b" becomes "a%20b", or "a+b" with blankAsPlus. A real plus sign isn't in the kept set, so it
// becomes %2B and can't be mistaken for a blank.
std::string percent(std::string_view s, bool (*keep)(unsigned char), bool blankAsPlus) {
  std::string out;
  for (unsigned char c : s) {
    if (keep(c))
      out += char(c);
    else if (c == ' ' && blankAsPlus)
      out += '+';
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// std::isalnum is defined only for unsigned char values and EOF, which the parameter type ensures.
bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

}  // namespace

// A slash is encoded as well, so "a/b" stays one segment, "a%2Fb".
std::string PathSegment(std::string_view s) { return percent(s, unreserved, false); }
std::string QueryValue(std::string_view s) { return percent(s, unreserved, true); }

// Encoding "%" itself keeps the result unambiguous to decode: "50% é" in UTF-8 becomes "50%25
// %C3%A9". With control characters dropped, the result passes the headerSafe check in Do.
std::string SummaryHeader(std::string_view summary) {
  std::string out;
  for (unsigned char c : summary) {
    if (c < 0x20 || c == 0x7f) continue;
    if (c >= 0x80 || c == '%')
      out += fmt::format("%{:02X}", c);
    else
      out += char(c);
  }
  return out;
}

std::expected<Response, Error> Client::Do(std::string_view method, std::string_view path,
                                          const std::optional<std::string>& body, const Headers& extra,
                                          size_t limit) const {
  std::string kept;
  BodySink keep = [&](std::string_view chunk) {
    // kept never grows past limit, so this can't wrap. With a limit of 10, 8 bytes kept and 5
    // arriving, 2 are added and the sink returns false. Do counts that as a good reply, so a
    // longer body comes back cut at limit without an error.
    size_t room = limit - kept.size();
    kept.append(chunk.substr(0, room));
    return kept.size() < limit;
  };
  // Passing a BodySink rather than a size picks the other overload, so this doesn't call itself.
  auto r = Do(method, path, body, extra, keep);
  if (r) r->Body = std::move(kept);
  return r;
}

// The address, the credentials and the extra headers are all checked before the transfer starts,
// so a refusal there sends nothing. A status of 300 or more comes back as an Error, so callers
// with a Response needn't look at the status again.
std::expected<Response, Error> Client::Do(std::string_view method, std::string_view path,
                                          const std::optional<std::string>& body, const Headers& extra,
                                          const BodySink& sink) const {
  globalInit();
  std::string base = cfg.Server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string address = base + std::string(path);

  // Without flags the parser doesn't guess a missing scheme, so a bare "host/v1/name" is refused
  // here.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
    return fail(fmt::format("the server address {} isn't a web address", address));
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
  // Copied before curl_free releases the originals. The null checks matter because a std::string
  // can't be made from a null pointer.
  const std::string schemeText = scheme ? scheme : "", hostText = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (schemeText != "https" && schemeText != "http")
    return fail(fmt::format("the server address {} isn't a web address", address));

  std::vector<std::string> lines;
  // An empty ID sends no credentials, which is how Register makes its request.
  if (!cfg.ID.empty()) {
    // The code is a secret: only over an encrypted connection, or to this computer itself.
    if (schemeText != "https" && !loopbackHost(hostText))
      return fail("the server's address must begin with https, so the restore code isn't sent in the clear");
    // Whatever the settings file holds, nothing but the code's own characters reaches a header.
    if (!ValidID(cfg.ID) || !ValidKey(cfg.Key)) return fail(unknownCode);
    lines.push_back("Authorization: Vtry " + cfg.ID + " " + cfg.Key);
  }
  lines.push_back("User-Agent: Vantory");
  // A colon in a name would move the point where the receiver splits name from value.
  for (const auto& [name, value] : extra) {
    if (!headerSafe(name) || !headerSafe(value) || name.find(':') != std::string::npos)
      return fail(fmt::format("the header {} can't be sent", name));
    lines.push_back(name + ": " + value);
  }
  // A name without a value removes the header libcurl would add by itself. Otherwise a larger
  // upload could first wait for a 100 Continue.
  lines.push_back("Expect:");

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail(unreachable);
  curl_slist* headers = nullptr;
  // The list copies each text, but the handle only refers to the list, so headerGuard keeps it
  // until the transfer is over.
  for (const auto& l : lines) headers = curl_slist_append(headers, l.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerGuard(headers, curl_slist_free_all);

  exchange x;
  x.curl = curl.get();
  x.sink = &sink;
  CURL* c = curl.get();
  // Connects to the same parsed address that was checked above, not to a second reading of the
  // text. The handle doesn't copy it, so url has to outlive the transfer.
  curl_easy_setopt(c, CURLOPT_CURLU, url.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect is an answer, never followed
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, CAFile.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(Timeout.count()));
  // Keeps libcurl from using signals for its timeouts, which doesn't work well in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  // Asks for no compression and decodes none, so the sink gets the body's bytes as they were sent.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
  const std::string m(method);
  if (m == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (m == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  if (body) {
    // The explicit size lets an archive contain zero bytes. libcurl reads from body without
    // copying it, so body must stay alive and unchanged until curl_easy_perform returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
  } else if (m == "POST") {
    // A POST without any data set would make libcurl ask its read callback, which by default reads
    // standard input. Register's request takes this branch.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  }

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A write that stopped on purpose (an error reply read far enough, or the caller had enough)
  // is not a failure to get a reply.
  const bool stoppedByUs = rc == CURLE_WRITE_ERROR && (x.failed || x.sinkStopped);
  if ((rc != CURLE_OK && !stoppedByUs) || status == 0) return fail(unreachable);
  if (status == 401) return fail(unknownCode);
  if (status >= 300) {
    // A body of {"error": "name taken"} gives "the server said: name taken". If the body can't be
    // read as JSON or has no such text, the status line stands in, as in "the server said: 502 Bad
    // Gateway".
    std::string text;
    try {
      json v = wire::first(x.errorBody);
      if (v.is_object()) wire::get(v, "error", text);
    } catch (const std::exception&) {
    }
    if (text.empty()) text = withReason(status, x.statusLine);
    return fail("the server said: " + text);
  }
  return Response{status, withReason(status, x.statusLine), {}};
}

std::expected<Response, Error> Client::postJSON(std::string_view path, const std::string& compactJSON) const {
  return Do("POST", path, compactJSON, {{"Content-Type", "application/json"}});
}

std::expected<void, Error> Client::Register() {
  // With the ID empty, Do sends no Authorization header. When registering fails, both stay empty.
  cfg.ID.clear();
  cfg.Key.clear();
  struct reg {
    std::string id, key;
  };
  auto got = replyAs<reg>(
      Do("POST", "/v1/players", std::nullopt, {}),
      [](const json& v) {
        reg g;
        readFields(v, {{"ID", &g.id}, {"Key", &g.key}});
        return g;
      },
      nonsense);
  if (!got) return std::unexpected(got.error());
  // They go into every later request's header and into the restore code.
  if (!ValidID(got->id) || !ValidKey(got->key)) return fail(nonsense);
  // Set only after both have passed their checks, so cfg never ends up with one but not the other.
  cfg.ID = got->id;
  cfg.Key = got->key;
  cfg.Since = career::Now();
  return {};
}

std::expected<Backup, Error> Client::Upload(const std::string& archive, std::string_view summary) {
  auto r = Do("POST", "/v1/backups", archive,
              {{"Content-Type", "application/gzip"}, {"X-Vtry-Summary", SummaryHeader(summary)}});
  if (!r) return std::unexpected(r.error());
  // The server has accepted the archive by now, so Last is set before the reply is decoded. A
  // reply that can't be read still counts as a successful upload and returns an empty Backup.
  cfg.Last = career::Now();
  auto b = decodeAs<Backup>(r->Body, readBackup, std::nullopt);
  return b ? *b : Backup{};
}

std::expected<std::vector<Backup>, Error> Client::List() const {
  return replyAs<std::vector<Backup>>(Do("GET", "/v1/backups", std::nullopt, {}),
                                      [](const json& v) { return readList(v, readBackup); }, nonsense);
}

std::expected<std::string, Error> Client::Download(std::string_view name) const {
  auto r = Do("GET", "/v1/backups/" + PathSegment(name), std::nullopt, {}, downloadLimit);
  if (!r) return std::unexpected(r.error());
  // Moved, so an archive of up to 16 MiB isn't copied again.
  return std::move(r->Body);
}

std::expected<void, Error> Client::SendStats(const Stats& s) const {
  // The body reads like {"earned":500,"event_wins":2}. What the server answers is dropped; only
  // success or failure matters.
  auto r = postJSON("/v1/stats", compact({{"earned", s.Earned}, {"event_wins", s.EventWins}}));
  if (!r) return std::unexpected(r.error());
  return {};
}

// Returns the name from the server's reply, not the argument, so callers should go on with the
// result.
std::expected<std::string, Error> Client::SetName(std::string_view name) const {
  return replyAs<std::string>(postJSON("/v1/name", compact({{"name", std::string(name)}})), [](const json& v) {
    std::string n;
    readFields(v, {{"Name", &n}});
    return n;
  });
}

std::expected<std::vector<Improved>, Error> Client::SendTimes(const Pass& p) const {
  const nlohmann::ordered_json j = {{"et", p.ET},       {"mph", p.MPH},     {"rt", p.RT},     {"car", p.Car},
                                    {"class", p.Class}, {"track", p.Track}, {"feet", p.Feet}};
  return replyAs<std::vector<Improved>>(postJSON("/v1/times", compact(j)), [](const json& v) {
    wire::needObject(v);
    // A reply without this member means an empty list, as does a null one through readList.
    const json* list = wire::member(v, "Improved");
    return list ? readList(*list, readImproved) : std::vector<Improved>{};
  });
}

std::expected<std::vector<BoardInfo>, Error> Client::Boards() const {
  return replyAs<std::vector<BoardInfo>>(Do("GET", "/v1/boards", std::nullopt, {}),
                                         [](const json& v) { return readList(v, readBoardInfo); });
}

std::expected<Board, Error> Client::GetBoard(std::string_view key) const {
  return replyAs<Board>(Do("GET", "/v1/board?key=" + QueryValue(key), std::nullopt, {}), [](const json& v) {
    Board b;
    readFields(v, {{"key", &b.Key}, {"title", &b.Title}, {"count", &b.Count}});
    if (const json* rows = wire::member(v, "rows")) b.Rows = readList(*rows, readRow);
    // You stays unset when the member is absent or null, so callers can tell having no row from a
    // row full of zeros.
    if (const json* you = wire::member(v, "you"); you && !you->is_null()) b.You = readRow(*you);
    return b;
  });
}

}  // namespace online
