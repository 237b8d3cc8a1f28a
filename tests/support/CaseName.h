#pragma once
// Readable names for parameterised tests from their rows' descriptions
// ("a4 in a small window" becomes a4_in_a_small_window).

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace veloris::test {

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace veloris::test
