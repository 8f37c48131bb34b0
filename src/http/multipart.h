#pragma once
// multipart/form-data request bodies, parsed in memory: the body is read whole under the route's
// limit, so a form never holds more than that limit plus its small part records. Hostile input
// (no boundary, no closing delimiter, broken headers, more than kMaxMultipartParts parts or
// kMaxMultipartHeaders header lines) fails with an Error; nothing throws. Pure, thread-safe.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/types.h"
#include "util/error.h"

namespace kelvra::http {

inline constexpr std::size_t kMaxMultipartParts = 1000;
inline constexpr std::size_t kMaxMultipartHeaders = 10000;

struct MultipartPart {
    std::string name;       // the form field name
    std::string fileName;   // last path element of the sent file name; empty for a plain field
    std::string_view data;  // the part's bytes, inside the owning form's body

    bool isFile() const { return !fileName.empty(); }
};

// A parsed form. It owns the body its parts point into, so parts stay valid while the form
// lives, moves included. Parts without a form-data name are left out, as browsers never send
// them and servers ignore them.
class MultipartForm {
  public:
    // The first part with this name that carries a file name, or nullptr.
    const MultipartPart* file(std::string_view name) const;
    // The data of the first plain field with this name.
    std::optional<std::string_view> value(std::string_view name) const;
    const std::vector<MultipartPart>& parts() const { return parts_; }

  private:
    friend Result<MultipartForm> parseMultipartForm(std::string_view contentType, std::string body);

    std::unique_ptr<const std::string> body_;
    std::vector<MultipartPart> parts_;
};

// Parses `body` as the form announced by a Content-Type of multipart/form-data with a boundary.
Result<MultipartForm> parseMultipartForm(std::string_view contentType, std::string body);

// Checks the request's Content-Type before reading anything, then reads the body under `limit`
// and parses it. Every failure, an over-long body included, is an Error.
Result<MultipartForm> readMultipartForm(Request& request, std::size_t limit);

}  // namespace kelvra::http
