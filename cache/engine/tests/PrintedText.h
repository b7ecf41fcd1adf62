// A printer of the cache family's fixed texts and the text it must write.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>

namespace cache_test {

struct PrintedText
{
    std::function<void(std::ostream&)> print;
    const char* text;
};

// The printer on a decimal stream with a blank fill: the text, and the
// stream's format as it was.
inline void expectPrints(const PrintedText& c)
{
    std::ostringstream os;
    os << std::dec << std::setfill(' ');
    c.print(os);
    EXPECT_EQ(c.text, os.str());
    os.str("");
    os << 42;
    EXPECT_EQ("42", os.str()) << "the stream's format is restored after " << c.text;
}

} // namespace cache_test
