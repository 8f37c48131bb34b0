/*
 * Keeps the header list and implements the steps of a request that may have to wait. Header names
 * are stored in canonical spelling and compared without regard to case by a linear scan. readBody,
 * runOn and awaitOutsideAny either answer at once or end the run by throwing Suspend, thrown here
 * or by the body source. The chain then starts over and reaches the same call again, which finds
 * its answer through runState or bodySource.
 */
#include "http/types.h"

#include <algorithm>
#include <array>
#include <future>

#include "http/url.h"

namespace kelvra::http {

namespace {

// Every header name of every request and answer passes through these, so they are tables and
// ASCII arithmetic rather than locale calls (the process runs in the "C" locale, where the two
// agree).
constexpr std::array<bool, 256> kTokenBytes = [] {
    std::array<bool, 256> token{};
    for (unsigned c = '0'; c <= '9'; ++c)
        token[c] = true;
    for (unsigned c = 'a'; c <= 'z'; ++c)
        token[c] = token[c - 'a' + 'A'] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~"))
        token[static_cast<unsigned char>(c)] = true;
    return token;
}();

bool isTokenByte(char c) {
    // char may be signed, so without the cast a byte from 0x80 up would give an index outside the
    // table.
    return kTokenBytes[static_cast<unsigned char>(c)];
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

}  // namespace

std::string canonicalHeaderKey(std::string_view name) {
    std::string out(name);
    // One byte outside the token set leaves the whole name as it came; otherwise "x-REQUEST-id"
    // becomes "X-Request-Id".
    if (!std::all_of(out.begin(), out.end(), isTokenByte))
        return out;
    bool upper = true;
    for (char& c : out) {
        c = upper ? asciiUpper(c) : asciiLower(c);
        upper = c == '-';
    }
    return out;
}

void Headers::set(std::string_view name, std::string value) {
    // Drops every entry of that name in whatever case, so the new value lands at the end of the
    // list, not in the old place.
    remove(name);
    add(name, std::move(value));
}

void Headers::add(std::string_view name, std::string value) {
    // Room for the usual headers of a request or an answer, so that adding them moves none.
    if (entries_.capacity() == 0)
        entries_.reserve(kUsualCount);
    entries_.emplace_back(canonicalHeaderKey(name), std::move(value));
}

void Headers::remove(std::string_view name) {
    std::erase_if(entries_, [&](const Entry& e) { return equalsIgnoreCase(e.first, name); });
}

// The view points into the stored entry, so it must not be used after the list changes.
std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [k, v] : entries_) {
        if (equalsIgnoreCase(k, name))
            return std::string_view(v);
    }
    return std::nullopt;
}

std::vector<std::string_view> Headers::values(std::string_view name) const {
    std::vector<std::string_view> out;
    for (const auto& [k, v] : entries_) {
        if (equalsIgnoreCase(k, name))
            out.emplace_back(v);
    }
    return out;
}

std::string_view Request::param(std::string_view name) const {
    for (const auto& [k, v] : params) {
        if (k == name)
            return v;
    }
    return {};
}

std::string Request::query(std::string_view name) const {
    return queryValue(rawQuery, name).value_or("");
}

std::expected<std::string, BodyError> Request::readBody(std::size_t limit) {
    // Set before reading, so it stays true when readAll fails or throws.
    bodyRead = true;
    if (bodySource == nullptr)
        return std::string();
    // A handler can lower the route's limit but not raise it: with both defaults, min(SIZE_MAX,
    // 1048576) leaves 1048576 bytes.
    return bodySource->readAll(std::min(limit, bodyLimit));
}

void Request::runOn(Work work) {
    // Once the chain runs again on the requested pool, placement() equals `work` and the call
    // passes.
    if (work != Work::Inline && runState != nullptr && runState->placement() != work)
        throw Suspend{Suspend::Reason::Placement, work, 0, {}};
}

std::any Request::awaitOutsideAny(OutsideStart start) {
    // Waits are numbered 0, 1, 2 in call order, so a rerun finds an earlier result only if the
    // chain asks for its operations in the same order and counts from 0 again.
    const std::size_t index = outsideWaits++;
    if (runState != nullptr) {
        if (const std::any* result = runState->outsideResult(index))
            return *result;
        throw Suspend{Suspend::Reason::Outside, Work::Inline, 0, std::move(start)};
    }
    // Without a server the calling thread blocks here. The callback refers to this local promise
    // and must be called exactly once; get() does not return before that.
    std::promise<std::any> promise;
    auto result = promise.get_future();
    start([&promise](std::any value) { promise.set_value(std::move(value)); });
    return result.get();
}

}  // namespace kelvra::http
