// Helpers for the binding's tests: a fresh process per case, and the stand-in libraries' records.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_pistara.h"
#include "platform/dynamic_library.h"

namespace pista::testing {

// The library is loaded once per process, so every case that loads one runs in a child of its own.
// The child's failures are printed as they happen; the parent sees its exit status.
inline void InFreshProcess(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the case failed in its own process (see above); wait status " << status;
}

// The program folder of a stand-in library.
inline std::string fakeFolder(const std::string& name) { return std::string(PISTA_FAKES) + "/" + name; }

// The record of the stand-in that the binding loaded from that folder.
inline FakeState& fakeState(const std::string& name) {
    auto lib = platform::OpenLibrary(fakeFolder(name) + "/pistara.so");
    if (!lib) {
        ADD_FAILURE() << lib.error();
        std::abort();
    }
    auto fn = reinterpret_cast<fake_state_fn>(lib->Symbol("fake_state"));
    if (fn == nullptr) std::abort();
    return *fn();
}

inline std::vector<FakeCall> callsNamed(const FakeState& s, const char* name) {
    std::vector<FakeCall> out;
    for (int i = 0; i < s.calls; ++i)
        if (std::strcmp(s.call[i].name, name) == 0) out.push_back(s.call[i]);
    return out;
}

inline std::vector<std::string> callNames(const FakeState& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.calls; ++i) out.emplace_back(s.call[i].name);
    return out;
}

}  // namespace pista::testing
