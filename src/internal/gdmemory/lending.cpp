// Each thread keeps the chain of its open callbacks, innermost first, each with a serial number
// taken from a block the thread reserved: serials grow along the chain, so a loan is found by
// walking past the callbacks opened after it, without any lock or shared write per callback.
#include "internal/gdmemory/lending.h"

#include <atomic>

namespace gd::gdmemory {
namespace {

constexpr std::uint64_t kBlock = std::uint64_t{1} << 16;

// Serial 0 is never given out, so a default loan is never lent.
std::atomic<std::uint64_t> nextBlock{1};

struct ThreadLoans {
    const Lending* innermost = nullptr;
    std::uint64_t next = 0;
    std::uint64_t limit = 0;
    std::uint64_t self = 0; // the thread's own serial, for memory lent outside every callback
};

thread_local ThreadLoans loans;

std::uint64_t NextSerial() noexcept {
    if (loans.next == loans.limit) {
        loans.next = nextBlock.fetch_add(kBlock, std::memory_order_relaxed);
        loans.limit = loans.next + kBlock;
    }
    return loans.next++;
}

} // namespace

Lending::Lending() noexcept : outer_(loans.innermost), serial_(NextSerial()) {
    loans.innermost = this;
}

Lending::~Lending() {
    loans.innermost = outer_;
}

Loan CurrentLoan() noexcept {
    if (loans.innermost != nullptr) {
        return {loans.innermost->serial_};
    }
    if (loans.self == 0) {
        // Taken while no callback is open, so below every callback the thread opens later.
        loans.self = NextSerial();
    }
    return {loans.self};
}

bool StillLent(Loan loan) noexcept {
    const Lending* open = loans.innermost;
    while (open != nullptr && open->serial_ > loan.serial) {
        open = open->outer_;
    }
    if (open != nullptr) {
        return open->serial_ == loan.serial;
    }
    return loan.serial != 0 && loan.serial == loans.self;
}

} // namespace gd::gdmemory
