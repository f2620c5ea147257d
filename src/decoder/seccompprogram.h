// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include <linux/filter.h>

namespace brennix {

// A seccomp allow-list compiled by hand into classic BPF, without a library:
// the architecture is checked first (any other, and x32 calls, kill the
// process), then the call number is found by a binary search over the
// allowed numbers, and then a call's argument checks, if it has any, run.
// A call not on the list fails with the filter's default errno.
//
// Compiled once (in the decoder server), a program is attached as it is by
// each child it forks; a check against "the calling process's own id" is
// kept as a place in the program that the child fills in with its own id
// before it attaches it (patchOwnProcessId()).
class SeccompProgram {
public:
    // One argument test: (argument & mask) == value, on all 64 bits.
    // `ownProcessId` compares with the attaching process's id instead of
    // `value` (the mask is then all ones).
    struct ArgumentTest {
        unsigned int index = 0;
        std::uint64_t mask = ~std::uint64_t(0);
        std::uint64_t value = 0;
        bool ownProcessId = false;
    };

    // A filter whose calls off the list fail with `defaultErrno`.
    explicit SeccompProgram(int defaultErrno);

    // Allows `call` with any arguments.
    void allow(int call);
    // Allows `call` when any one of `tests` holds (each a single argument
    // test); adds to the tests of a call already named so.
    void allowIf(int call, const ArgumentTest &test);
    // Makes `call` fail with `error` (a library then falls back, as clone3
    // to clone on ENOSYS).
    void fail(int call, int error);

    // Compiles the list; false when a call was named twice in different
    // ways or the program would be too long for the kernel.
    bool compile();

    // Fills the own-process-id places with `pid` (in this copy of the
    // program: a forked child patches its own).
    void patchOwnProcessId(std::int32_t pid);

    // Attaches the compiled program to the calling thread
    // (prctl(PR_SET_SECCOMP)); needs no new privileges set. False when the
    // kernel refused it.
    bool attach() const;

    // The compiled instructions: for tests and benchmarks.
    const std::vector<sock_filter> &instructions() const { return program_; }

private:
    struct Entry {
        int call = 0;
        enum class Action { Allow, Tests, Errno } action = Action::Allow;
        int error = 0;
        std::vector<ArgumentTest> tests;
    };
    Entry *entryFor(int call);

    int defaultErrno_;
    bool conflict_ = false;
    std::vector<Entry> entries_;
    std::vector<sock_filter> program_;
    std::vector<std::size_t> ownPidLow_;
};

} // namespace brennix
