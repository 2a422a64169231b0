/*
 * Runs a Python script as a child process and gives tests the means to reach and steer it. The
 * constructor makes the certificate, spawns the script with stdin and stdout on pipes, and waits
 * for one JSON line with the two ports. Requests under test go over HTTPS through client(), while
 * control(), next(), log() and reset() use plain HTTP. server() shares one instance, so a test
 * that counts logged requests must call reset() first.
 */
#pragma once
// The loopback stand-in for the game's server (server.py), started for one test program and ended
// with it, with a self-signed certificate made for it at start.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "../support/temp_dir.h"
#include "online/client.h"
#include <sodium.h>

extern char** environ;

struct TestServer {
  TempDir tmp;
  std::string cert, key;
  int httpPort = 0, httpsPort = 0;
  pid_t pid = -1;
  int toServer = -1;

  TestServer() {
    cert = (tmp.path / "cert.pem").string();
    key = (tmp.path / "key.pem").string();
    const std::string gen = std::string(OPENSSL_BIN) +
                            " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                            "/CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                            key + "' -out '" + cert + "' 2>/dev/null";
    if (std::system(gen.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // If the child kept the write end of its own stdin, closing toServer would not give it end of
    // file.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string py = PYTHON3, script = std::string(VANTORY_SOURCE_DIR) + "/tests/online/server.py";
    char* argv[] = {py.data(), script.data(), cert.data(), key.data(), nullptr};
    if (posix_spawn(&pid, py.c_str(), &fa, nullptr, argv, environ) != 0) throw std::runtime_error("no python");
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // With this copy left open, the read below would block for good if the child died before
    // printing its line.
    close(out[1]);
    toServer = in[1];
    // A process started later must not inherit this end, or its copy would hold the server's stdin
    // open after the destructor closes ours.
    fcntl(toServer, F_SETFD, FD_CLOEXEC);
    std::string line;
    // Blocks until the ports are reported. If the child exits without printing, line stays empty
    // and the parse throws.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    auto j = nlohmann::json::parse(line);
    httpPort = j["http"];
    httpsPort = j["https"];
  }
  ~TestServer() {
    if (toServer >= 0) close(toServer);
    if (pid > 0) {
      int status = 0;
      // Polls up to 50 times, 20 ms apart, so about one second. Once the child is reaped here, the
      // next waitpid returns -1 rather than 0 and the kill is skipped.
      for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(20'000);
      if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    }
  }

  std::string http() const { return "http://127.0.0.1:" + std::to_string(httpPort); }
  std::string https() const { return "https://127.0.0.1:" + std::to_string(httpsPort); }

  // A client of the secure side that trusts the test certificate.
  online::Client client(const std::string& id = "", const std::string& k = "") const {
    online::Client c;
    c.cfg.Server = https();
    c.cfg.ID = id;
    c.cfg.Key = k;
    c.CAFile = cert;
    return c;
  }

  nlohmann::json control(const std::string& path, const std::string& body = "") const {
    online::Client c;
    c.cfg.Server = http();
    auto r = c.Do("POST", path, body, {});
    if (!r) throw std::runtime_error("control " + path + ": " + r.error().msg);
    return nlohmann::json::parse(r->Body);
  }
  void next(const nlohmann::json& reply) const { control("/_next", reply.dump()); }
  // Every request the endpoints got so far, oldest first.
  nlohmann::json log() const {
    online::Client c;
    c.cfg.Server = http();
    auto r = c.Do("GET", "/_log", std::nullopt, {});
    if (!r) throw std::runtime_error("log: " + r.error().msg);
    return nlohmann::json::parse(r->Body);
  }
  void reset() const { control("/_reset"); }
};

inline std::string base64Encode(std::string_view data) {
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL: 32 bytes give 45, of which the string keeps 44.
  out.resize(out.size() - 1);
  return out;
}
inline std::string base64Decode(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  // With no end pointer passed, sodium fails when text is left over after the base64, so trailing
  // characters throw.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad base64");
  out.resize(len);
  return out;
}

// One server for the whole test program.
inline TestServer& server() {
  static TestServer s;
  return s;
}
