// The engine callbacks open on each thread, as the lifetime of engine memory lent to them: what
// the engine hands a callback is the library's to touch until that callback returns, on the
// thread it runs on, through every callback nested inside it, and not a moment past.
#pragma once

#include <cstdint>

namespace gd::gdmemory {

// Names whom memory was lent to: the innermost callback open on the thread that took the loan,
// or, outside every callback, that thread itself. No two callbacks or threads of the process
// ever share a name, so a loan cannot be mistaken for a later callback's.
struct Loan {
    std::uint64_t serial = 0;
};

// One engine callback's span on its thread, opened and closed by the callback bracket. Spans
// nest strictly on each thread, as the callbacks do.
class Lending {
public:
    Lending() noexcept;
    Lending(const Lending&) = delete;
    Lending& operator=(const Lending&) = delete;
    ~Lending();

private:
    friend Loan CurrentLoan() noexcept;
    friend bool StillLent(Loan loan) noexcept;
    const Lending* outer_;
    std::uint64_t serial_;
};

// The loan of memory handed over now, on the calling thread.
Loan CurrentLoan() noexcept;

// Whether the callback (or thread) that took `loan` is still open and is the calling thread.
bool StillLent(Loan loan) noexcept;

} // namespace gd::gdmemory
