// What the stand-in simulation libraries of these tests record and how they answer.
// Shared by the stand-ins (built as pistara.so, one folder per case) and the tests,
// which reach it through the stand-in's fake_state export.
#pragma once

#include <cstdint>

struct FakeCall {
    char name[40];
    std::uintptr_t h;
    int nInts;
    std::int32_t ints[3];
    int nNums;
    double nums[3];
};

struct FakeState {
    // Every call, in order.
    int calls;
    FakeCall call[512];

    // pz_create2: what it was given.
    char script[256];
    int folderCount;
    char folders[4][256];
    bool foldersEndWithNull;
    std::int32_t errorBufSize;

    // What the reading functions write, as far as they are asked.
    double engine[15];
    double ext[32];
    double dt[54];
    double audioParams[10];

    // Audio reads write sample values from 100 (mono) or left 1000+i and right -(1000+i) (stereo)
    // and answer the frames asked, or answerFrames when overrideAnswer is set.
    bool overrideAnswer;
    std::int32_t answerFrames;
    // Audio reads on a destroyed handle, and how many times pz_destroy ran.
    int readsAfterDestroy;
    int destroys;

    std::int32_t frequency;
    std::int32_t features;
    std::int32_t dtPresent;
    std::int32_t gearboxType;
    std::int32_t pipeExhausts;

    // A script file holding this text is refused with refusalMessage and a second line.
    char refuseContaining[64];
    // The next pz_update takes this long (once).
    double updateSleepSeconds;
    // Every pz_set_simulation_frequency, beyond the call log's length.
    int nFrequencySets;
    std::int32_t frequencySets[32];
    int updates;
};

// Scripts whose file name ends so make pz_create2 refuse, with a message, with an empty buffer,
// or with a message filling the whole buffer and no terminator.
inline constexpr const char* refuseWithMessage = "refuse.mr";
inline constexpr const char* refuseEmpty = "refuse-empty.mr";
inline constexpr const char* refuseFullBuffer = "refuse-full.mr";
inline constexpr const char* refusalMessage = "engine.mr line 3: cylinder_bank: unknown argument 'bor'";

extern "C" {
typedef FakeState* (*fake_state_fn)(void);
}
