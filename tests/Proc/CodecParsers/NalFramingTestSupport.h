// Shared by the NAL framing and packet conversion tests.
#pragma once

#include <stdexcept>
#include <string>

namespace Tessellix::Test {

// The first line of the std::logic_error that `action` throws (the call stack follows after a line
// feed), or a text saying it threw none.
template <class Action>
std::string LogicErrorMessage(Action&& action) {
    try {
        action();
    } catch (const std::logic_error& failure) {
        const std::string text = failure.what();
        return text.substr(0, text.find('\n'));
    }
    return "<nothing thrown>";
}

}  // namespace Tessellix::Test
