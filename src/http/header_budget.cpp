/*
 * Moves bytes between single connections' claims and one shared atomic counter, without a lock.
 */
#include "http/header_budget.h"

namespace kelvra::http {

bool HeaderBudget::Claim::update(std::size_t bytes) {
    // With an allowance of 100, holding 250 bytes needs 150 from the budget; growing to 300 then
    // takes only the missing 50.
    const std::size_t wanted = bytes > budget_.allowance_ ? bytes - budget_.allowance_ : 0;
    if (wanted <= drawn_) {
        budget_.give(drawn_ - wanted);
        drawn_ = wanted;
        return true;
    }
    if (!budget_.take(wanted - drawn_))
        return false;
    drawn_ = wanted;
    return true;
}

bool HeaderBudget::take(std::size_t bytes) {
    std::size_t available = available_.load();
    // A failed exchange reloads available, so the check runs again on the fresh value and the
    // subtraction cannot wrap.
    do {
        if (available < bytes)
            return false;
    } while (!available_.compare_exchange_weak(available, available - bytes));
    return true;
}

}  // namespace kelvra::http
