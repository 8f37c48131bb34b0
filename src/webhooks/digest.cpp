/*
 * Gathers each user's tasks of a month into one JSON body and hands it to background deliveries
 * for the subscriptions that take the digest event. The steps for a user run in a fixed order:
 * read the hooks, read the tasks, encode the body, then claim each hook. Claiming comes last
 * because a claim settles whether a hook is sent that month, so a user skipped over a read error
 * has used up none. Deliveries of all users are collected first and started together.
 */
#include "webhooks/digest.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>

#include "db/digest_sends.h"
#include "db/users.h"
#include "db/webhooks.h"
#include "domain/due_tasks.h"
#include "util/log.h"
#include "util/time.h"
#include "webhooks/background_delivery.h"
#include "webhooks/events.h"

namespace kelvra::webhooks {

namespace {

std::size_t skipDigits(std::string_view text, std::size_t at) {
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

// Whether the text is a decimal number: digits with an optional fraction (one side may be
// empty, not both) and an optional exponent. Rules out "inf", "nan" and hexadecimal forms.
bool isDecimalNumber(std::string_view text) {
    // For "12.5e3" the whole digits end at 2, the fraction at 4 and the exponent at 6, the size of
    // the text. In ".5" the first run is empty and the fraction supplies the digit; in "." neither
    // side does.
    std::size_t at = skipDigits(text, 0);
    bool digits = at > 0;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction = skipDigits(text, at + 1);
        digits = digits || fraction > at + 1;
        at = fraction;
    }
    if (!digits)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        const std::size_t exponent = skipDigits(text, at);
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        if (exponent == at)
            return false;
        at = exponent;
    }
    // Leftover text refuses the whole amount: "1,50" stops at the comma and does not count as 1.
    return at == text.size();
}

std::string twoDecimals(double value) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.2f", value);
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The user's digest subscriptions, or nothing when they cannot be read (already logged).
std::optional<std::vector<db::Webhook>> digestHooks(db::DB& db, std::int64_t userId) {
    auto hooks = db::ListWebhooks(db, userId);
    if (!hooks) {
        log::line("FireMonthDigest: hooks for user " + std::to_string(userId) + ": " +
                  hooks.error().message);
        return std::nullopt;
    }
    // A user without digest subscriptions yields an empty vector, not nullopt, so the caller can
    // skip that user with nothing logged.
    std::erase_if(*hooks,
                  [](const db::Webhook& h) { return !subscriptionTakes(h.Events, kMonthDigest); });
    return std::move(*hooks);
}

// Whether this process sends the subscription's digest of the month: another process sharing the
// database, or an earlier run, may have sent it already. When that cannot be known, nothing is
// sent: a digest is never sent twice.
bool claimed(db::DB& db, const db::Webhook& hook, const std::string& month) {
    auto claim = db::ClaimDigestSend(db, hook.ID, month);
    if (!claim) {
        log::line("FireMonthDigest(" + std::to_string(hook.ID) +
                  "): claim: " + claim.error().message);
        return false;
    }
    return *claim;
}

}  // namespace

std::optional<double> amountValue(std::string_view amount) {
    std::string_view magnitude = amount;
    // std::from_chars accepts no leading '+', so the sign is cut off here and applied at the end.
    // Just one sign goes: "+-5" leaves "-5", which isDecimalNumber refuses.
    if (!magnitude.empty() && (magnitude.front() == '+' || magnitude.front() == '-'))
        magnitude.remove_prefix(1);
    if (!isDecimalNumber(magnitude))
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(),
                                           value, std::chars_format::general);
    // Well-formed text can still lie outside the range of a double: "1e999" sets the error code
    // and gives no value.
    if (ec != std::errc{} || end != magnitude.data() + magnitude.size())
        return std::nullopt;
    // Reading the first character is valid here, since an empty amount was already refused as no
    // number.
    return amount.front() == '-' ? -value : value;
}

DigestPayload buildDigest(const std::string& month, const std::vector<db::Task>& tasks,
                          std::string timestamp) {
    DigestPayload digest{month, {}, "", std::move(timestamp)};
    double sum = 0;
    for (const db::Task& task : tasks) {
        std::string amount = db::extractAmount(task.Metadata);
        // Text that is no decimal number adds 0, yet still goes into the item unchanged. The value
        // has to be read before the string is moved away below.
        sum += amountValue(amount).value_or(0);
        digest.Tasks.push_back(DigestTaskItem{task.ID, task.Title, task.Type, std::move(amount)});
    }
    // "12.50" and "-2" give "10.50". At zero or below the total stays empty, and
    // DigestPayload::toJson then omits the member.
    if (sum > 0)
        digest.TotalAmount = twoDecimals(sum);
    return digest;
}

void FireMonthDigest(DeliveryLoop& loop, BackgroundWork& background, db::DB& db,
                     const std::string& month) {
    auto users = db::ListUsers(db);
    if (!users) {
        log::line("FireMonthDigest: list users: " + users.error().message);
        return;
    }
    std::vector<Delivery> deliveries;
    for (const db::User& user : *users) {
        auto hooks = digestHooks(db, user.ID);
        if (!hooks || hooks->empty())
            continue;
        auto tasks = domain::GetTasks(db, month, user.ID);
        if (!tasks) {
            log::line("FireMonthDigest: tasks for user " + std::to_string(user.ID) + ": " +
                      tasks.error().message);
            continue;
        }
        // The deliveries of one user share this string, and the shared pointer keeps it alive
        // after this function returns.
        auto body = std::make_shared<const std::string>(
            encodeWebhookBody(buildDigest(month, *tasks, utcNowText())));
        for (db::Webhook& hook : *hooks) {
            if (claimed(db, hook, month))
                deliveries.push_back(Delivery{std::move(hook), body});
        }
    }
    if (!deliveries.empty())
        startDeliveries(loop, background, "FireMonthDigest", std::move(deliveries));
}

}  // namespace kelvra::webhooks
