/*
 * Divides all four deadlines by one factor, reading a divisor of 0 as 1.
 */
#include "http/limits.h"

#include <algorithm>

namespace kelvra::http {

Deadlines Deadlines::scaledDown(unsigned divisor) const {
    auto scale = [divisor](std::chrono::milliseconds d) {
        // 30 s divided by 60000 truncates to 0 ms, which the floor lifts to 1 ms.
        return std::max(std::chrono::milliseconds(1), d / std::max(1u, divisor));
    };
    return {scale(header), scale(bodyProgress), scale(idle), scale(writeProgress)};
}

}  // namespace kelvra::http
