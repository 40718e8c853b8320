// The MD5 message digest, used to answer the game server's login challenge: the password is sent as the
// digest of the server's seed followed by the password, never in clear.
#pragma once

#include <string>
#include <string_view>

namespace vk {

// The MD5 digest of the bytes exactly as held (no conversion of any kind), as 32 lowercase hex digits, each
// digest byte written as two digits, high digit first.
std::string Md5Hex(std::string_view bytes);

}  // namespace vk
