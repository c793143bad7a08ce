#pragma once
// The first element of each name in a list that only grows at its end, kept beside the list.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/KeyedHash.h"

template <typename Element>
class NameIndex {
public:
    // The first element of the list, in list order, whose m_name equals the name; null when none.
    // Short lists are walked; a longer one is indexed once and then only its new tail is read.
    Element* Find(const std::vector<Element*>& list, const std::string& name) const {
        if (list.size() <= WALKED_SIZE) {
            return Walk(list, name, 0);
        }
        if (list.size() < m_indexed) {
            Reset();  // the list was emptied: index it again
        }
        for (; m_indexed < list.size(); ++m_indexed) {
            m_first.emplace(list[m_indexed]->m_name, m_indexed);
        }
        const auto found = m_first.find(name);
        if (found == m_first.end()) {
            return nullptr;
        }
        if (list[found->second]->m_name == name) {
            return list[found->second];
        }
        // An element was replaced in place: this answer and the index no longer hold.
        Reset();
        return Walk(list, name, 0);
    }

private:
    static constexpr size_t WALKED_SIZE = 8;

    static Element* Walk(const std::vector<Element*>& list, const std::string& name, size_t from) {
        for (size_t i = from; i < list.size(); ++i) {
            if (list[i]->m_name == name) {
                return list[i];
            }
        }
        return nullptr;
    }

    void Reset() const {
        m_first.clear();
        m_indexed = 0;
    }

    // name -> position of its first element
    mutable std::unordered_map<std::string, size_t, KeyedHash> m_first;
    mutable size_t m_indexed = 0;  // elements of the list read so far
};
