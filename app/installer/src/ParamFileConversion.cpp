#include "ParamFileConversion.h"

#include <cstring>

namespace {

// Whether the bytes hold the start of a three-byte form below U+0800 (E0 80..9F) or of a four-byte
// form below U+10000 (F0 80..8F). Those lead bytes are never continuation bytes, so a pair found
// anywhere starts such a form. The two-byte forms (C0, C1) the toolkit refuses on its own.
bool HoldsOverlongForm(const char* text, size_t length) {
    for (size_t i = 0; i + 1 < length; ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if ((lead == 0xE0 && next >= 0x80 && next <= 0x9F) ||
            (lead == 0xF0 && next >= 0x80 && next <= 0x8F)) {
            return true;
        }
    }
    return false;
}

}  // namespace

size_t ParamFileConversion::ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen) const {
    if (m_fallback == nullptr && src != nullptr) {
        const size_t length = srcLen == wxNO_LEN ? std::strlen(src) : srcLen;
        if (HoldsOverlongForm(src, length)) {
            switch (DetectBOM(src, length)) {
                case wxBOM_None:
                    if (GetFallbackEncoding() == wxFONTENCODING_MAX) {
                        return wxCONV_FAILED;
                    }
                    m_fallback = std::make_unique<wxCSConv>(GetFallbackEncoding());
                    break;
                case wxBOM_UTF8:
                    return wxCONV_FAILED;  // declared UTF-8, and it is not
                default:
                    break;  // UTF-16 or UTF-32: the bytes are no UTF-8 forms
            }
        }
    }
    return m_fallback != nullptr ? m_fallback->ToWChar(dst, dstLen, src, srcLen)
                                 : wxConvAuto::ToWChar(dst, dstLen, src, srcLen);
}

size_t ParamFileConversion::FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen) const {
    return m_fallback != nullptr ? m_fallback->FromWChar(dst, dstLen, src, srcLen)
                                 : wxConvAuto::FromWChar(dst, dstLen, src, srcLen);
}

size_t ParamFileConversion::GetMBNulLen() const {
    return m_fallback != nullptr ? m_fallback->GetMBNulLen() : wxConvAuto::GetMBNulLen();
}

bool ParamFileConversion::IsUTF8() const {
    return m_fallback != nullptr ? m_fallback->IsUTF8() : wxConvAuto::IsUTF8();
}
