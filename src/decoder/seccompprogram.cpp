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

// A small assembler: jumps to labels are resolved once every label has its
// place. Conditional jumps reach only 255 instructions, so they only ever
// skip a few; anything further goes through an unconditional jump.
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
    void jumpTo(int label) { jumps_.push_back({emit(BPF_JMP | BPF_JA, 0), label}); }
    void loadWord(std::uint32_t offset) { emit(BPF_LD | BPF_W | BPF_ABS, offset); }
    void ret(std::uint32_t action) { emit(BPF_RET | BPF_K, action); }

    bool finish(std::vector<sock_filter> *program)
    {
        for (const auto &[at, label] : jumps_) {
            const long target = labels_[std::size_t(label)];
            if (target <= long(at))
                return false;
            code_[at].k = std::uint32_t(target - long(at) - 1);
        }
        *program = code_;
        return code_.size() <= kMaxInstructions;
    }

private:
    std::vector<sock_filter> code_;
    std::vector<long> labels_;
    std::vector<std::pair<std::size_t, int>> jumps_;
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
    const int allowed = a.newLabel();
    const int denied = a.newLabel();
    const int killed = a.newLabel();
    std::vector<int> handlers;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        handlers.push_back(a.newLabel());

    // The architecture, then the number: calls of another ABI are not
    // listed, whatever their numbers.
    a.loadWord(kArchOffset);
    a.emit(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0);
    a.jumpTo(killed);
    a.loadWord(kNumberOffset);
    if (kForeignCallBit) {
        a.emit(BPF_JMP | BPF_JGE | BPF_K, kForeignCallBit, 0, 1);
        a.jumpTo(killed);
    }

    // The binary search: a range of entries splits at its middle number;
    // one entry is a test for equality.
    const auto search = [&](auto &&self, std::size_t lo, std::size_t hi) -> void {
        if (hi - lo == 1) {
            a.emit(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(entries_[lo].call), 0, 1);
            a.jumpTo(handlers[lo]);
            a.jumpTo(denied);
            return;
        }
        const std::size_t mid = lo + (hi - lo) / 2;
        const int upper = a.newLabel();
        a.emit(BPF_JMP | BPF_JGE | BPF_K, std::uint32_t(entries_[mid].call), 0, 1);
        a.jumpTo(upper);
        self(self, lo, mid);
        a.place(upper);
        self(self, mid, hi);
    };
    if (!entries_.empty())
        search(search, 0, entries_.size());
    else
        a.jumpTo(denied);

    // Each call's verdict. A test compares the high half of its argument,
    // then the low half; any test that holds allows the call.
    ownPidLow_.clear();
    std::vector<std::size_t> pidPlaces;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry &entry = entries_[i];
        a.place(handlers[i]);
        if (entry.action == Entry::Action::Allow) {
            a.jumpTo(allowed);
            continue;
        }
        if (entry.action == Entry::Action::Errno) {
            a.ret(SECCOMP_RET_ERRNO | (std::uint32_t(entry.error) & SECCOMP_RET_DATA));
            continue;
        }
        for (const ArgumentTest &test : entry.tests) {
            const std::uint32_t low = argumentLow(test.index);
            const std::uint64_t mask = test.ownProcessId ? ~std::uint64_t(0) : test.mask;
            const std::uint64_t value = test.ownProcessId ? 0 : test.value & mask;
            // High half: a process id is a positive int, so its high half is 0.
            a.loadWord(low + 4);
            a.emit(BPF_ALU | BPF_AND | BPF_K, std::uint32_t(mask >> 32));
            a.emit(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(value >> 32), 0, 4);
            a.loadWord(low);
            a.emit(BPF_ALU | BPF_AND | BPF_K, std::uint32_t(mask));
            const std::size_t compare = a.emit(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(value), 0, 1);
            if (test.ownProcessId)
                pidPlaces.push_back(compare);
            a.jumpTo(allowed);
        }
        a.jumpTo(denied);
    }

    a.place(allowed);
    a.ret(SECCOMP_RET_ALLOW);
    a.place(denied);
    a.ret(SECCOMP_RET_ERRNO | (std::uint32_t(defaultErrno_) & SECCOMP_RET_DATA));
    a.place(killed);
    a.ret(SECCOMP_RET_KILL_PROCESS);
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
