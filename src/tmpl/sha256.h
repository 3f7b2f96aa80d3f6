// SHA-256 of a text in memory, for the encoded deployment names. Every render with
// environments hashes their names; doing it here spares such runs opening and initialising
// libcrypto, which cost more than the rest of the render's set-up.
#pragma once

#include <array>
#include <string_view>

namespace tmpl {

std::array<unsigned char, 32> Sha256(std::string_view data);

}  // namespace tmpl
