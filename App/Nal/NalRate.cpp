/*
 * Turns the text of --rate into a reduced fraction between 0, excluded, and 1000 frames per
 * second. The text is split at a slash or a dot, its parts are read as plain digits, and the
 * result passes one common range check; whatever fails ends in a usage error that quotes the text.
 */
#include "App/Nal/NalRate.h"

#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace Tessellix::Nal {

namespace {

constexpr int64_t kMaxRate = 1000;

[[noreturn]] void Refuse(const std::string& text) {
    throw Tool::UsageError("--rate " + text +
                           ": give frames per second as 25, 30000/1001 or 29.97 (above 0, at most 1000)");
}

// Digits only, as a number below 2^31.
std::optional<int64_t> WholeNumber(const std::string& text) {
    // Ten digits at most keep strtoll from overflowing, and the digit test refuses signs, spaces
    // and a second dot or slash. 2147483647 passes, 2147483648 fails below.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int64_t value = std::strtoll(text.c_str(), nullptr, 10);
    return value <= INT32_MAX ? std::optional<int64_t>(value) : std::nullopt;
}

}  // namespace

AVRational ParseFrameRate(const std::string& text) {
    AVRational rate{0, 1};
    const std::size_t slash = text.find('/');
    const std::size_t dot = text.find('.');
    // The slash is looked for first, so "30/1.5" is read as a fraction and refused for its
    // denominator.
    if (slash != std::string::npos) {
        const auto num = WholeNumber(text.substr(0, slash));
        const auto den = WholeNumber(text.substr(slash + 1));
        if (!num || !den || *den == 0) {
            Refuse(text);
        }
        rate = AVRational{static_cast<int>(*num), static_cast<int>(*den)};
    } else if (dot != std::string::npos) {
        const std::string fraction = text.substr(dot + 1);
        const auto whole = WholeNumber(text.substr(0, dot));
        const auto part = WholeNumber(fraction);
        if (!whole || !part || fraction.size() > 6) {
            Refuse(text);
        }
        // The decimals become the numerator's last digits: 12.5 gives scale 10 and 125/10.
        int64_t scale = 1;
        for (std::size_t digit = 0; digit < fraction.size(); ++digit) {
            scale *= 10;
        }
        // Checked before multiplying, so that the numerator fits an int: at most 1000 * 1000000 +
        // 999999.
        if (*whole > kMaxRate) {
            Refuse(text);
        }
        rate = AVRational{static_cast<int>(*whole * scale + *part), static_cast<int>(scale)};
        // 29.97 names the NTSC rate 30000/1001, as it does everywhere else.
        const AVRational ntsc = av_d2q(av_q2d(rate) * 1.001, 100000);
        // 29.97 * 1.001 is 29.99997, which av_d2q rounds to 30/1, giving 30000/1001. 25.00 becomes
        // 25.025, which is not whole, and stays 25.
        if (fraction.size() == 2 && ntsc.den == 1) {
            rate = AVRational{ntsc.num * 1000, 1001};
        }
    } else {
        const auto whole = WholeNumber(text);
        if (!whole) {
            Refuse(text);
        }
        rate = AVRational{static_cast<int>(*whole), 1};
    }
    // Catches a zero numerator such as "0/5"; exactly 1000 is still accepted.
    if (rate.num <= 0 || av_cmp_q(rate, AVRational{kMaxRate, 1}) > 0) {
        Refuse(text);
    }
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT32_MAX);
    return rate;
}

std::optional<AVRational> GetRateOption(const NalArguments& arguments) {
    if (!arguments.Line().Has("--rate")) {
        return std::nullopt;
    }
    return ParseFrameRate(arguments.Line().Value("--rate", ""));
}

}  // namespace Tessellix::Nal
