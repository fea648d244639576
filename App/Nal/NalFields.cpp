#include "App/Nal/NalFields.h"

#include "Host/Property.h"

namespace Tessellix::Nal {

NalFields& NalFields::AddRaw(const std::string& name, const std::string& value, bool quoted) {
    m_entries.push_back(Entry{name, value, quoted, {}});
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

NalFields& NalFields::AddGroup(const std::string& name) {
    m_entries.push_back(Entry{name, "", false, {NalFields{}}});
    return m_entries.back().group.front();
}

void NalFields::PrintText(std::ostream& out, int indent) const {
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    for (const Entry& entry : m_entries) {
        if (!entry.group.empty()) {
            out << pad << entry.name << ":\n";
            entry.group.front().PrintText(out, indent + 1);
        } else {
            out << pad << entry.name << ": " << entry.value << "\n";
        }
    }
}

void NalFields::PrintJson(std::ostream& out, int indent) const {
    const std::string pad(static_cast<std::size_t>(indent + 1) * 2, ' ');
    out << "{\n";
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        const Entry& entry = m_entries[index];
        out << pad << Quillo::Core::JsonQuote(entry.name) << ": ";
        if (!entry.group.empty()) {
            entry.group.front().PrintJson(out, indent + 1);
        } else {
            out << (entry.quoted ? Quillo::Core::JsonQuote(entry.value) : entry.value);
        }
        out << (index + 1 < m_entries.size() ? ",\n" : "\n");
    }
    out << std::string(static_cast<std::size_t>(indent) * 2, ' ') << "}";
}

}  // namespace Tessellix::Nal
