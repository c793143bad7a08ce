#pragma once
// How the parameter file's bytes become text: the toolkit's automatic conversion (a byte-order mark
// selects UTF-8, UTF-16 or UTF-32; without one UTF-8, and text that is not valid UTF-8 in the
// 8-bit fallback encoding), except that an overlong UTF-8 form counts as not valid UTF-8. The
// toolkit's own decoder takes three- and four-byte overlong forms as the character they spell, so
// E0 80 8A would end a line that no other program sees ending there.

#include <wx/convauto.h>

#include <memory>

class ParamFileConversion : public wxConvAuto {
public:
    ParamFileConversion() = default;
    // Decides anew, as the toolkit's conversion does: a copy has read nothing yet.
    ParamFileConversion(const ParamFileConversion& other) : wxConvAuto(other) {}
    ParamFileConversion& operator=(const ParamFileConversion&) = delete;

    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen = wxNO_LEN) const override;
    size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen = wxNO_LEN) const override;
    size_t GetMBNulLen() const override;
    bool IsUTF8() const override;
    wxMBConv* Clone() const override { return new ParamFileConversion(*this); }

private:
    // Set once a text without byte-order mark held an overlong form: from then on every conversion
    // goes through the fallback encoding, as the toolkit's does once it fell back.
    mutable std::unique_ptr<wxMBConv> m_fallback;
};
