// A parameterised test's name from its row's words, so that ctest lists each row by what it is: "a run off the
// line" names the test ARunOffTheLine, "a page's last byte" APagesLastByte.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace fw::testing {

inline std::string ParamTestName(std::string_view words) {
    std::string name;
    bool wordStart = true;
    for (const char c : words) {
        if (c == '\'') continue;  // "page's" is one word
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return name;
}

}  // namespace fw::testing
