/*
 * Builds fuzz inputs by editing one retained string, current_, in place. next() restarts it from a
 * random seed or keeps the last result, applies a few random edits and trims it to the size limit.
 * The reference it returns is to that same string, so the following call overwrites what the
 * caller sees. Random choices all draw from rng_, so adding, dropping or reordering a draw changes
 * the inputs that follow.
 */
#include "mutator.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace kelvra::fuzz {

namespace {

// Tokens that break most text parsers: quoting, separators, line ends, path tricks, percent and
// base64 fragments, and numbers at the edges of their types.
constexpr std::array<std::string_view, 26> kCommonTokens = {
    "\"",  "\"\"", ",",   ";",   "=", ":",  "\r", "--",   "/",  "\\", ".",  "..",   "../",
    "/..", "%2e",  "%2f", "%00", " ", "\t", "{}", "null", "-1", "0",  "_-", "AAAA", "\xEF\xBB\xBF"};
constexpr std::array<std::string_view, 3> kLineEnds = {"\n", "\r\n", "\r\n\r\n"};
// The largest signed 64-bit value, and 2^64, one past the unsigned 64-bit range.
constexpr std::array<std::string_view, 2> kEdgeNumbers = {"9223372036854775807",
                                                          "18446744073709551616"};

}  // namespace

Mutator::Mutator(Seeds seeds, std::uint64_t randomSeed, std::size_t maxSize)
    : seeds_(std::move(seeds)), rng_(randomSeed), maxSize_(maxSize) {
    // Picks are uniform over the merged list, so a target with 9 tokens of its own gets one of
    // them in 9 of 40 picks.
    seeds_.tokens.insert(seeds_.tokens.end(), kCommonTokens.begin(), kCommonTokens.end());
    seeds_.tokens.insert(seeds_.tokens.end(), kLineEnds.begin(), kLineEnds.end());
    seeds_.tokens.insert(seeds_.tokens.end(), kEdgeNumbers.begin(), kEdgeNumbers.end());
}

const std::string& Mutator::next() {
    // Mostly fresh seeds; sometimes keep walking from the last input to reach deeper states.
    if (current_.empty() || below(4) != 0)
        current_ = pick(seeds_.inputs);
    for (std::size_t n = 1 + below(4); n > 0; --n)
        mutateOnce();
    // Trimming comes after the edits because insertions can pass the limit; it may cut a token or
    // a UTF-8 sequence in half.
    if (current_.size() > maxSize_)
        current_.resize(maxSize_);
    return current_;
}

void Mutator::mutateOnce() {
    switch (below(8)) {
        case 0:
            return flipBit();
        case 1:
            return setByte();
        case 2:
            return insertBytes();
        case 3:
            return eraseRange();
        case 4:
            return insertToken();
        case 5:
            return replaceWithToken();
        case 6:
            return spliceSeed();
        default:
            return duplicateRange();
    }
}

void Mutator::flipBit() {
    // below(0) is 0, which would index the terminator of an empty string, so an empty input grows
    // instead.
    if (current_.empty())
        return insertBytes();
    current_[below(current_.size())] ^= static_cast<char>(1u << below(8));
}

void Mutator::setByte() {
    if (current_.empty())
        return insertBytes();
    current_[below(current_.size())] = static_cast<char>(below(256));
}

void Mutator::insertBytes() {
    const auto at = position();
    const auto count = 1 + below(4);
    const auto byte = static_cast<char>(below(256));
    current_.insert(at, count, byte);
}

void Mutator::eraseRange() {
    const auto at = position();
    // The position may be the very end, where nothing is erased; a count running past the end is
    // clamped.
    current_.erase(at, 1 + below(8));
}

void Mutator::insertToken() {
    current_.insert(position(), pick(seeds_.tokens));
}

void Mutator::replaceWithToken() {
    const auto at = position();
    current_.replace(at, below(4), pick(seeds_.tokens));
}

void Mutator::spliceSeed() {
    const std::string& other = pick(seeds_.inputs);
    const auto from = below(other.size());
    // The + 1 lets the slice reach the seed's end: size 5 and from 2 give lengths 0 to 3.
    const auto length = below(other.size() - from + 1);
    current_.insert(position(), other, from, length);
}

void Mutator::duplicateRange() {
    const auto from = below(current_.size());
    const auto length = std::min<std::size_t>(below(current_.size() - from + 1), 256);
    const std::string chunk = current_.substr(from, length);
    current_.insert(position(), chunk);
}

}  // namespace kelvra::fuzz
