/*
 * Builds the tree of named values and prints it as text or JSON. The scalar adders turn a value
 * into JSON text and pass it to AddRaw; groups and lists hold further NalFields, which the two
 * printers visit recursively. Entries print in the order they were added, and names are not
 * checked for duplicates.
 */
#include "App/Nal/NalFields.h"

#include "App/Nal/NalText.h"
#include "Host/Media.h"
#include "Host/Property.h"

namespace Tessellix::Nal {

// An unquoted value must already be valid JSON, since PrintJson writes it unchanged. A quoted one
// is kept plain and escaped on printing, so PrintText can show it as it is.
NalFields& NalFields::AddRaw(const std::string& name, const std::string& value, bool quoted) {
    m_entries.push_back(Entry{name, value, quoted, {}, false});
    return *this;
}

NalFields& NalFields::Add(const std::string& name, int64_t value) {
    return AddRaw(name, std::to_string(value));
}

NalFields& NalFields::AddBool(const std::string& name, bool value) {
    return AddRaw(name, value ? "true" : "false");
}

NalFields& NalFields::AddText(const std::string& name, const std::string& value) {
    return AddRaw(name, value, true);
}

NalFields& NalFields::AddNull(const std::string& name) {
    return AddRaw(name, "null");
}

NalFields& NalFields::AddSeconds(const std::string& name, int64_t microseconds) {
    return AddRaw(name, microseconds == Quillo::NO_TIME ? "null" : FormatSeconds(microseconds));
}

NalFields& NalFields::AddGroup(const std::string& name) {
    m_entries.push_back(Entry{name, "", false, {NalFields{}}, false});
    return m_entries.back().group.front();
}

NalFields& NalFields::AddListItem(const std::string& name) {
    // Only the last entry can be extended: adding "a", "b", "a" makes three lists, two of them
    // with the same name.
    if (m_entries.empty() || !m_entries.back().list || m_entries.back().name != name) {
        m_entries.push_back(Entry{name, "", false, {}, true});
    }
    // Growing the list may move its items, so a reference to an earlier item ends here.
    m_entries.back().group.emplace_back();
    return m_entries.back().group.back();
}

NalFields& NalFields::AddTextList(const std::string& name, const std::vector<std::string>& values) {
    std::string joined = "[";
    for (std::size_t index = 0; index < values.size(); ++index) {
        joined += (index == 0 ? "" : ", ") + Quillo::Core::JsonQuote(values[index]);
    }
    return AddRaw(name, joined + "]");
}

void NalFields::PrintText(std::ostream& out, int indent) const {
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    for (const Entry& entry : m_entries) {
        if (entry.list) {
            for (std::size_t item = 0; item < entry.group.size(); ++item) {
                out << pad << entry.name << "[" << item << "]:\n";
                entry.group[item].PrintText(out, indent + 1);
            }
        } else if (!entry.group.empty()) {
            out << pad << entry.name << ":\n";
            entry.group.front().PrintText(out, indent + 1);
        } else {
            // The quoted flag tells a missing value from the text "null", which prints unchanged.
            out << pad << entry.name << ": " << (entry.value == "null" && !entry.quoted ? "N/A" : entry.value)
                << "\n";
        }
    }
}

void NalFields::PrintJson(std::ostream& out, int indent) const {
    // Fields sit one level deeper than the closing brace: at indent 1, 4 spaces against 2.
    const std::string pad(static_cast<std::size_t>(indent + 1) * 2, ' ');
    out << "{\n";
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        const Entry& entry = m_entries[index];
        out << pad << Quillo::Core::JsonQuote(entry.name) << ": ";
        if (entry.list) {
            out << "[";
            for (std::size_t item = 0; item < entry.group.size(); ++item) {
                out << (item == 0 ? "" : ", ");
                entry.group[item].PrintJson(out, indent + 1);
            }
            out << "]";
        } else if (!entry.group.empty()) {
            entry.group.front().PrintJson(out, indent + 1);
        } else {
            out << (entry.quoted ? Quillo::Core::JsonQuote(entry.value) : entry.value);
        }
        out << (index + 1 < m_entries.size() ? ",\n" : "\n");
    }
    out << std::string(static_cast<std::size_t>(indent) * 2, ' ') << "}";
}

}  // namespace Tessellix::Nal
