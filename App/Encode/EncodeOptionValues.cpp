/*
 * Turns the text of command options into checked fields of EncodeOptions and settles which codec
 * the output gets. The two option sets tell a reader whether a word is followed by a value;
 * SetEncodeOption then stores one option per call, with --format going to a separate string
 * because EncodeOptions has no field for it. Once the options are read, OutputCodec weighs that
 * string, the output's name and the codec asked for, and CheckCodecOptions can refuse a setting of
 * the other codec's encoder. Wrong values end in an OptionValueError.
 */
#include "App/Encode/EncodeOptionValues.h"

#include <algorithm>
#include <cctype>

namespace Tessellix::Encode {
namespace {

using Tool::ParseNumber;

// Compares the text with each choice printed in decimal, so only that exact spelling passes: "8"
// is taken, "08" is not. The same loop collects the names, so the message after it lists the whole
// set, "8, 10, 12" for --depth.
long ParseChoice(const std::string& option, const std::string& text, std::initializer_list<long> choices) {
    std::string names;
    for (long choice : choices) {
        names += (names.empty() ? "" : ", ") + std::to_string(choice);
        if (text == std::to_string(choice)) {
            return choice;
        }
    }
    throw OptionValueError(option + " takes one of " + names + ", not '" + text + "'");
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                "medium",    "slow",      "slower",   "veryslow", "placebo"};

}  // namespace

// Names the same options as the branches of SetEncodeOption that read `value`; a new valued option
// needs an entry here and a branch there.
const std::set<std::string>& EncodeValuedOptions() {
    static const std::set<std::string> kValued = {"--tile",   "--quality", "--preset", "--depth",
                                                  "--chroma", "--codec",   "--speed",  "--thumbnail",
                                                  "--format", "--jobs"};
    return kValued;
}

const std::set<std::string>& EncodeFlags() {
    static const std::set<std::string> kFlags = {"--lossless", "--keep-orientation", "--apple-gainmap"};
    return kFlags;
}

void SetEncodeOption(EncodeOptions& options, std::string& format, const std::string& option,
                     const std::string& value) {
    if (option == "--tile") {
        // "auto" is stored as 0, which lies outside the range for typed numbers and so cannot be
        // mistaken for a size.
        options.tileSize =
            value == "auto" ? 0 : static_cast<uint32_t>(ParseNumber(option, value, 16, 8192, " or auto"));
    } else if (option == "--quality") {
        options.quality = static_cast<int>(ParseNumber(option, value, 0, 100));
    } else if (option == "--preset") {
        if (std::find(std::begin(kPresets), std::end(kPresets), value) == std::end(kPresets)) {
            throw OptionValueError("--preset takes an x265 preset (ultrafast to placebo), not '" + value +
                                   "'");
        }
        options.preset = value;
    } else if (option == "--codec") {
        if (value != "hevc" && value != "av1") {
            throw OptionValueError("--codec takes hevc or av1, not '" + value + "'");
        }
        options.codec = value == "av1" ? Codec::Av1 : Codec::Hevc;
    } else if (option == "--speed") {
        options.speed = static_cast<int>(ParseNumber(option, value, 0, 9));
    } else if (option == "--depth") {
        options.depth = static_cast<int>(ParseChoice(option, value, {8, 10, 12}));
    } else if (option == "--chroma") {
        options.chroma = static_cast<int>(ParseChoice(option, value, {420, 422, 444}));
    } else if (option == "--thumbnail") {
        options.thumbnail = static_cast<uint32_t>(ParseNumber(option, value, 16, 4096));
    } else if (option == "--jobs") {
        options.jobs = static_cast<unsigned>(ParseNumber(option, value, 1, 4096));
    } else if (option == "--format") {
        if (value != "heic" && value != "heif" && value != "avif") {
            throw OptionValueError("--format takes heic, heif or avif, not '" + value + "'");
        }
        format = value;
    } else if (option == "--lossless") {
        options.lossless = true;
    } else if (option == "--keep-orientation") {
        options.keepOrientation = true;
    } else if (option == "--apple-gainmap") {
        options.appleGainMap = true;
    } else {
        throw OptionValueError("unknown option " + option);
    }
}

// An explicit format wins over the output's suffix, which is then not looked at. Standard output
// without a format leaves `kind` empty and implies no codec, just as "heif" does.
Codec OutputCodec(const std::string& output, const std::string& format, std::optional<Codec> asked) {
    std::string kind = format;
    if (kind.empty() && output != "-") {
        // Searching for the slash as well keeps a dot in a directory name from counting: in
        // "out.heic/photo" the last match is the slash, so the suffix is empty and the name is
        // refused.
        const std::size_t dot = output.find_last_of("./");
        const std::string suffix =
            dot != std::string::npos && output[dot] == '.' ? Lower(output.substr(dot + 1)) : "";
        if (suffix != "heic" && suffix != "heif" && suffix != "avif") {
            throw OptionValueError("the output " + output +
                                   " needs the suffix .heic, .heif or .avif (or --format heic|heif|avif)");
        }
        kind = suffix;
    }
    // HEIC holds HEVC and AVIF AV1; HEIF either.
    const std::optional<Codec> implied = kind == "avif"   ? std::optional<Codec>(Codec::Av1)
                                         : kind == "heic" ? std::optional<Codec>(Codec::Hevc)
                                                          : std::nullopt;
    // `asked` is an optional because the codec field of EncodeOptions defaults to HEVC and cannot
    // show whether the user chose it.
    if (asked && implied && *asked != *implied) {
        const std::string what =
            output == "-" || !format.empty() ? "--format " + kind : "the output " + output;
        throw OptionValueError(what + (*implied == Codec::Av1 ? " is AVIF, coded with AV1, not --codec hevc"
                                                              : " is HEIC, coded with HEVC, not --codec av1 "
                                                                "(AV1 goes in .avif or .heif)"));
    }
    return asked ? *asked : implied.value_or(Codec::Hevc);
}

// Works from flags since preset and speed both have defaults, so their values do not tell whether
// they were given.
void CheckCodecOptions(Codec codec, bool presetGiven, bool speedGiven) {
    if (codec == Codec::Av1 && presetGiven) {
        throw OptionValueError("--preset names x265's presets; AV1 takes --speed 0-9");
    }
    if (codec == Codec::Hevc && speedGiven) {
        throw OptionValueError("--speed is libaom's (AV1); HEVC takes --preset");
    }
}

}  // namespace Tessellix::Encode
