// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/seccompprogram.h"

#include <algorithm>
#include <cstddef>

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

namespace brennix {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
// x32 calls share the architecture's number with this bit set.
constexpr std::uint32_t kForeignCallBit = 0x40000000U;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
constexpr std::uint32_t kForeignCallBit = 0;
#else
#error "the decoder's seccomp filter knows x86-64 and AArch64 only"
#endif

// The kernel's limit on a classic BPF program.
constexpr std::size_t kMaxInstructions = 4096;

constexpr std::uint32_t kNumberOffset = offsetof(seccomp_data, nr);
constexpr std::uint32_t kArchOffset = offsetof(seccomp_data, arch);

std::uint32_t argumentLow(unsigned int index)
{
    return std::uint32_t(offsetof(seccomp_data, args) + 8 * index);
}

// A small assembler: conditional jumps to labels are resolved once every
// label has its place. A jump reaches at most 255 instructions ahead (the
// program lays each call's verdict out where the search finds it, so jumps
// stay short); a program that needs more fails to assemble.
class Assembler {
public:
    int newLabel()
    {
        labels_.push_back(-1);
        return int(labels_.size()) - 1;
    }
    void place(int label) { labels_[std::size_t(label)] = long(code_.size()); }
    std::size_t emit(std::uint16_t code, std::uint32_t k, std::uint8_t jt = 0, std::uint8_t jf = 0)
    {
        code_.push_back(sock_filter{code, jt, jf, k});
        return code_.size() - 1;
    }
    // To `label` when `test` against `k` holds (`whenTrue`) or fails, else
    // on to the next instruction.
    std::size_t jumpIf(std::uint16_t test, std::uint32_t k, int label, bool whenTrue)
    {
        const std::size_t at = emit(BPF_JMP | test | BPF_K, k);
        jumps_.push_back({at, label, whenTrue});
        return at;
    }
    void loadWord(std::uint32_t offset) { emit(BPF_LD | BPF_W | BPF_ABS, offset); }
    void ret(std::uint32_t action) { emit(BPF_RET | BPF_K, action); }

    bool finish(std::vector<sock_filter> *program)
    {
        for (const Jump &jump : jumps_) {
            const long offset = labels_[std::size_t(jump.label)] - long(jump.at) - 1;
            if (offset < 0 || offset > 255)
                return false;
            (jump.whenTrue ? code_[jump.at].jt : code_[jump.at].jf) = std::uint8_t(offset);
        }
        *program = code_;
        return code_.size() <= kMaxInstructions;
    }

private:
    struct Jump {
        std::size_t at;
        int label;
        bool whenTrue;
    };
    std::vector<sock_filter> code_;
    std::vector<long> labels_;
    std::vector<Jump> jumps_;
};

} // namespace

SeccompProgram::SeccompProgram(int defaultErrno) : defaultErrno_(defaultErrno) {}

SeccompProgram::Entry *SeccompProgram::entryFor(int call)
{
    for (Entry &entry : entries_)
        if (entry.call == call)
            return &entry;
    return nullptr;
}

void SeccompProgram::allow(int call)
{
    if (Entry *entry = entryFor(call)) {
        conflict_ = conflict_ || entry->action != Entry::Action::Allow;
        return;
    }
    entries_.push_back({call, Entry::Action::Allow, 0, {}});
}

void SeccompProgram::allowIf(int call, const ArgumentTest &test)
{
    if (Entry *entry = entryFor(call)) {
        conflict_ = conflict_ || entry->action != Entry::Action::Tests;
        entry->tests.push_back(test);
        return;
    }
    entries_.push_back({call, Entry::Action::Tests, 0, {test}});
}

void SeccompProgram::fail(int call, int error)
{
    if (entryFor(call)) {
        conflict_ = true;
        return;
    }
    entries_.push_back({call, Entry::Action::Errno, error, {}});
}

bool SeccompProgram::compile()
{
    if (conflict_)
        return false;
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry &a, const Entry &b) { return a.call < b.call; });
    Assembler a;
    const std::uint32_t allow = SECCOMP_RET_ALLOW;
    const std::uint32_t deny = SECCOMP_RET_ERRNO | (std::uint32_t(defaultErrno_) & SECCOMP_RET_DATA);

    // The architecture, then the number: calls of another ABI are not
    // listed, whatever their numbers.
    a.loadWord(kArchOffset);
    a.emit(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0);
    a.ret(SECCOMP_RET_KILL_PROCESS);
    a.loadWord(kNumberOffset);
    if (kForeignCallBit) {
        a.emit(BPF_JMP | BPF_JGE | BPF_K, kForeignCallBit, 0, 1);
        a.ret(SECCOMP_RET_KILL_PROCESS);
    }

    // One call's verdict, right where the search finds its number, so that
    // every jump is short and every path returns at once. A test compares
    // the high half of its argument, then the low half (masked where it has
    // a mask); any test that holds allows the call.
    std::vector<std::size_t> pidPlaces;
    const auto verdict = [&](const Entry &entry) {
        const int otherCall = a.newLabel();
        a.jumpIf(BPF_JEQ, std::uint32_t(entry.call), otherCall, false);
        if (entry.action == Entry::Action::Allow) {
            a.ret(allow);
        } else if (entry.action == Entry::Action::Errno) {
            a.ret(SECCOMP_RET_ERRNO | (std::uint32_t(entry.error) & SECCOMP_RET_DATA));
        } else {
            for (const ArgumentTest &test : entry.tests) {
                const int nextTest = a.newLabel();
                const std::uint32_t low = argumentLow(test.index);
                const std::uint64_t mask = test.ownProcessId ? ~std::uint64_t(0) : test.mask;
                const std::uint64_t value = test.ownProcessId ? 0 : test.value & mask;
                // High half: a process id is a positive int, so its high half is 0.
                a.loadWord(low + 4);
                if (std::uint32_t(mask >> 32) != 0xffffffffU)
                    a.emit(BPF_ALU | BPF_AND | BPF_K, std::uint32_t(mask >> 32));
                a.jumpIf(BPF_JEQ, std::uint32_t(value >> 32), nextTest, false);
                a.loadWord(low);
                if (std::uint32_t(mask) != 0xffffffffU)
                    a.emit(BPF_ALU | BPF_AND | BPF_K, std::uint32_t(mask));
                const std::size_t compare = a.jumpIf(BPF_JEQ, std::uint32_t(value), nextTest, false);
                if (test.ownProcessId)
                    pidPlaces.push_back(compare);
                a.ret(allow);
                a.place(nextTest);
            }
            a.ret(deny);
        }
        a.place(otherCall);
        a.ret(deny);
    };

    // The binary search: a range of entries splits at its middle number,
    // the upper half behind a jump; a single entry gets its verdict.
    const auto search = [&](auto &&self, std::size_t lo, std::size_t hi) -> void {
        if (hi - lo == 1) {
            verdict(entries_[lo]);
            return;
        }
        const std::size_t mid = lo + (hi - lo) / 2;
        const int upper = a.newLabel();
        a.jumpIf(BPF_JGE, std::uint32_t(entries_[mid].call), upper, true);
        self(self, lo, mid);
        a.place(upper);
        self(self, mid, hi);
    };
    if (!entries_.empty())
        search(search, 0, entries_.size());
    else
        a.ret(deny);

    if (!a.finish(&program_))
        return false;
    ownPidLow_ = pidPlaces;
    // Until a child patches them, the places match no process (0 is "this
    // process" to some calls, and never a caller's own id here).
    patchOwnProcessId(-1);
    return true;
}

void SeccompProgram::patchOwnProcessId(std::int32_t pid)
{
    for (std::size_t place : ownPidLow_)
        program_[place].k = std::uint32_t(pid);
}

bool SeccompProgram::attach() const
{
    if (program_.empty())
        return false;
    sock_fprog prog{static_cast<unsigned short>(program_.size()), const_cast<sock_filter *>(program_.data())};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
}

} // namespace brennix
