#include "SystemCodePage.h"

#include <wx/buffer.h>
#include <wx/strconv.h>

bool ToSystemCodePage(const wxString& text, std::string& narrow) {
    narrow.clear();
    if (text.empty()) {
        return true;
    }
    const wxCharBuffer converted = text.mb_str(*wxConvCurrent);
    if (converted.length() == 0) {
        return false;
    }
    narrow.assign(converted.data(), converted.length());
    return true;
}

bool FromSystemCodePage(const std::string& narrow, wxString& text) {
    text.clear();
    if (narrow.empty()) {
        return true;
    }
    size_t length = 0;
    const wxWCharBuffer converted = wxConvCurrent->cMB2WC(narrow.data(), narrow.size(), &length);
    if (converted.data() == nullptr) {
        return false;
    }
    text.assign(converted.data(), length);
    return true;
}
