/*
 * Loads small fake libraries from per-case folders and checks which exports get resolved, what
 * error comes back and whether the outcome sticks. Load settles its result once per process, so
 * each test body runs through InFreshProcess; otherwise the first test's outcome would decide the
 * rest. The expected names come from the same export lists that pz_api.h provides, so the tests
 * follow those lists.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pista/pista.h"
#include "pz_api.h"
#include "support.h"

namespace pista {
namespace {

using testing::InFreshProcess;
using testing::fakeFolder;
using testing::fakeState;

// Expands the export lists with a NAME macro that turns the function name into a string and drops
// its return type and arguments. The optional half joins three lists: optional, extension and
// drivetrain.
std::vector<std::string> names(bool required, bool optional) {
    std::vector<std::string> out;
#define NAME(fn, ret, args) out.emplace_back(#fn);
    if (required) {
        PZ_REQUIRED_EXPORTS(NAME)
    }
    if (optional) {
        PZ_OPTIONAL_EXPORTS(NAME)
        PZ_EXT_EXPORTS(NAME)
        PZ_DT_EXPORTS(NAME)
    }
#undef NAME
    return out;
}

// A string shorter than the prefix compares unequal, because substr cuts the count to what is
// there.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

TEST(Load, ResolvesEveryExportOfACompleteLibrary) {
    InFreshProcess([] {
        ASSERT_TRUE(Load(fakeFolder("full")));
        for (const auto& n : names(true, true)) EXPECT_TRUE(Resolved(n)) << n;
        EXPECT_FALSE(Resolved("pz_no_such_thing"));
        EXPECT_TRUE(hasExt());
        EXPECT_TRUE(HasDrivetrainAPI());
        // Resolving calls nothing.
        EXPECT_EQ(fakeState("full").calls, 0);
    });
}

TEST(Load, RequiredExportsAloneAreEnough) {
    InFreshProcess([] {
        ASSERT_TRUE(Load(fakeFolder("required")));
        for (const auto& n : names(true, false)) EXPECT_TRUE(Resolved(n)) << n;
        for (const auto& n : names(false, true)) EXPECT_FALSE(Resolved(n)) << n;
        EXPECT_FALSE(hasExt());
        EXPECT_FALSE(HasDrivetrainAPI());
    });
}

TEST(Load, FirstMissingRequiredExportIsNamedAndTheOutcomeIsFinal) {
    InFreshProcess([] {
        const auto first = Load(fakeFolder("missing_clutch"));
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error().msg, "pistara.so is missing pz_set_clutch");
        // Resolution stopped there: what came before stays, nothing after and nothing optional.
        EXPECT_TRUE(Resolved("pz_set_dyno"));
        // The required list is resolved in order: dyno and gear come before clutch and stay
        // resolved, volume and the audio read come after it and do not.
        EXPECT_TRUE(Resolved("pz_set_gear"));
        EXPECT_FALSE(Resolved("pz_set_volume"));
        EXPECT_FALSE(Resolved("pz_set_target_latency"));
        EXPECT_FALSE(Resolved("pz_read_audio_stereo"));
        EXPECT_FALSE(hasExt());
        EXPECT_FALSE(HasDrivetrainAPI());

        // A second load, even of a complete library, is not tried.
        const auto second = Load(fakeFolder("full"));
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), first.error());
        EXPECT_FALSE(Resolved("pz_set_volume"));

        // After a failed load, New answers with its own fixed message, not with the stored load
        // error.
        const std::vector<std::filesystem::path> folders;
        const auto sim = New("engine.mr", folders);
        ASSERT_FALSE(sim);
        EXPECT_EQ(sim.error().msg, "the engine simulation library is not loaded");
    });
}

TEST(Load, AFileTheLoaderRefusesCarriesItsMessage) {
    for (const char* folder : {"not_a_library", "empty"}) {
        SCOPED_TRACE(folder);
        InFreshProcess([folder] {
            const auto first = Load(fakeFolder(folder));
            ASSERT_FALSE(first);
            const std::string prefix = "pistara.so could not be loaded: ";
            EXPECT_TRUE(startsWith(first.error().msg, prefix)) << first.error().msg;
            // The prefix alone would pass the check above, so the text after it must not be empty.
            EXPECT_GT(first.error().msg.size(), prefix.size()) << "the loader's own message is missing";
            EXPECT_NE(first.error().msg.find(fakeFolder(folder)), std::string::npos) << first.error().msg;
            EXPECT_FALSE(Resolved("pz_api_version"));

            const auto second = Load(fakeFolder("full"));
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error(), first.error());
            EXPECT_FALSE(Resolved("pz_api_version"));
        });
    }
}

TEST(Load, ARelativeProgramFolderIsTakenFromTheWorkingFolder) {
    InFreshProcess([] {
        // The working folder belongs to the whole process, so changing it here must not leak into
        // other tests.
        std::filesystem::current_path(PISTA_FAKES);
        ASSERT_TRUE(Load("full"));
        EXPECT_TRUE(HasDrivetrainAPI());
    });
}

TEST(Load, ConcurrentFirstCallsLoadOnce) {
    InFreshProcess([] {
        std::vector<std::thread> threads;
        // Each thread writes its own char, a separate memory location, so no lock is needed;
        // packed bits would race.
        std::array<char, 8> ok{};
        // Even threads ask for the incomplete library and odd ones for the complete one. If each
        // call loaded for itself, the results would alternate 0, 1, 0, 1.
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&ok, i] { ok[i] = bool(Load(fakeFolder(i % 2 ? "full" : "missing_clutch"))); });
        for (auto& t : threads) t.join();
        // Whichever ran first decided for all.
        for (int i = 1; i < 8; ++i) EXPECT_EQ(ok[i], ok[0]);
    });
}

}  // namespace
}  // namespace pista
