#pragma once
// The body of a multipart form holding one file, as a browser sends it.
#include <string>

namespace kelvra::test {

inline std::string multipartFile(const std::string& boundary, const std::string& field,
                                 const std::string& fileName, const std::string& contentType,
                                 const std::string& data) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field +
           "\"; filename=\"" + fileName + "\"\r\nContent-Type: " + contentType + "\r\n\r\n" + data +
           "\r\n--" + boundary + "--\r\n";
}

}  // namespace kelvra::test
