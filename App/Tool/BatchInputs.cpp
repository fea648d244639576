/*
 * Expands the inputs of a batch into pairs of input file and output name. PlanBatch keeps the
 * order of the inputs and puts a walked folder's files, sorted, in that folder's place. One set of
 * taken names serves the whole batch, so an earlier input keeps the plain name and later ones get
 * a number.
 */
#include "App/Tool/BatchInputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "App/System/QuotedName.h"

namespace Tessellix::Tool {
namespace {

namespace fs = std::filesystem;

bool HasHeifSuffix(const fs::path& path) {
    std::string suffix = path.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes beyond ASCII can be.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix == ".heic" || suffix == ".heif" || suffix == ".hif" || suffix == ".avif";
}

// The name without its last suffix ("a.heic" -> "a"); a leading dot is part of the name.
std::string Stem(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::vector<std::string> HeifFilesUnder(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    // Links to folders are not followed, so a link to a parent cannot make the walk endless.
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error) {
        throw std::runtime_error(System::QuotedName(folder) + ": cannot read the folder: " + error.message());
    }
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error) {
            throw std::runtime_error(System::QuotedName(folder) +
                                     ": cannot read the folder: " + error.message());
        }
        std::error_code typeError;
        // A file whose type cannot be read counts as not regular and is left out without ending
        // the walk.
        if (walk->is_regular_file(typeError) && HasHeifSuffix(walk->path())) {
            found.push_back(walk->path().string());
        }
    }
    // The walk's order is unspecified; sorting keeps the numbers given to clashing names the same
    // from run to run.
    std::sort(found.begin(), found.end());
    return found;
}

// Takes `wanted` or, when an earlier input has it, the first free "NAME-2.ext", "NAME-3.ext", ...
std::string UniqueName(const std::string& wanted, const std::string& suffix, std::set<std::string>& taken) {
    std::string name = wanted + suffix;
    // insert reports false for a name already present. With "a.png" and "a-2.png" taken, a further
    // "a" becomes "a-3.png".
    for (unsigned n = 2; !taken.insert(name).second; ++n) {
        name = wanted + "-" + std::to_string(n) + suffix;
    }
    return name;
}

}  // namespace

std::vector<BatchItem> PlanBatch(const std::vector<std::string>& inputs, bool recursive,
                                 const std::string& suffix) {
    std::vector<BatchItem> items;
    std::set<std::string> taken;
    for (const std::string& input : inputs) {
        std::error_code error;
        // `error` is not looked at: a path that cannot be examined counts as no folder and stays
        // an input.
        if (recursive && fs::is_directory(input, error)) {
            for (const std::string& file : HeifFilesUnder(input)) {
                // For the input "photos", "photos/2020/a.heic" becomes "2020/a.heic" and, with
                // suffix ".png", "2020/a.png". The folder's own name is dropped, so files of two
                // walked folders can clash.
                const fs::path relative = fs::path(file).lexically_relative(input);
                const fs::path folder = relative.parent_path();
                const std::string wanted =
                    (folder.empty() ? fs::path() : folder / "").string() + Stem(relative.filename().string());
                items.push_back({file, UniqueName(wanted, suffix, taken)});
            }
            continue;
        }
        items.push_back({input, UniqueName(Stem(fs::path(input).filename().string()), suffix, taken)});
    }
    return items;
}

}  // namespace Tessellix::Tool
