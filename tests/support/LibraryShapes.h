#pragma once
// Library files of the shapes whose loading once grew with the square of their size, written with
// n elements of the growing kind. Each is well-formed and is read to its end; some of them then
// fail validation. The bounded shapes need work that grows with the square of n however it is
// done: the work limit cuts their reading short once n is large enough.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace testsupport {

enum class LibraryShape {
    // Library A holds a_1..a_n and m; library B holds y_i, each referring to a_i; A again holds m,
    // which refers to y_1..y_n.
    ForeignReferences,
    // n libraries of one module each, then one module that refers to all of them.
    ManyLibraries,
    // One module with n nested modules of one id, then n references to modules of another library.
    RepeatedNestedIds,
    // One module whose Vendor attribute is n bytes long.
    LongAttribute,
    // Library A holds a_1..a_n and m; library B holds y_i, each with a child of its own that has the
    // id of a_i; A again holds m, which refers to y_1, a_1, y_2, a_2, ... in turn.
    SharedIdReferences,
    // Library A holds t, with n properties and n versions; library R refers to t at its top level n
    // times, which lists t among R's tools n times.
    ToolListedManyTimes,
    // One top-level module with n nested modules, then n top-level modules of one nested module each.
    ModulesAfterALargeOne,
    // Library A holds t, whose name is 40n bytes long and which lacks its SHM key; library R refers
    // to t at its top level n times: each listing reports the name.
    LongNameListedManyTimes,
    // Library A holds m, with nested p and a_1..a_n; library B holds y_i, each with a child of its
    // own that has the id of a_i; A again holds p, which refers to y_1, a_1, y_2, a_2, ... in turn.
    // Each y_i brings an id below m that m already holds, ahead of it: the first of that id is then
    // only known from the order within m.
    RepeatsBelowOneModule,
    // Library B holds X with n nested modules; then n libraries each hold a module that refers to X,
    // in an element of its own after the one that defines it. Each library takes all of X in, and
    // each reference checks X's descendants for the referring module.
    SharedSubtree,
    // Library B holds X with n nested modules x_1..x_n; n libraries hold one module g_j each; B's x_n
    // refers to every g_j; then each g_j refers to X, which already holds it: each reference walks X's
    // descendants to find that it would close a cycle, and is left out.
    CycleClosingReferences,
    // A top-level module whose Vendor is 40n bytes long, with n nested modules without one: each
    // takes the vendor of the module it is nested in.
    InheritedVendor,
    // The document's type declaration gives every Library a Name of 40n bytes by default; n Library
    // elements leave it out.
    DefaultedAttribute,
    // n top-level modules of one library whose ids all fall into one bucket of a standard unordered
    // map of n ids under the standard hash.
    CollidingIds,
    // One module with n properties whose names all fall into one bucket of a standard unordered map
    // of n names under the standard hash.
    CollidingNames,
};

constexpr LibraryShape LIBRARY_SHAPES[] = {
    LibraryShape::ForeignReferences,     LibraryShape::ManyLibraries,
    LibraryShape::RepeatedNestedIds,     LibraryShape::LongAttribute,
    LibraryShape::SharedIdReferences,    LibraryShape::ToolListedManyTimes,
    LibraryShape::ModulesAfterALargeOne, LibraryShape::LongNameListedManyTimes,
    LibraryShape::CollidingIds,          LibraryShape::CollidingNames};
constexpr LibraryShape BOUNDED_LIBRARY_SHAPES[] = {
    LibraryShape::RepeatsBelowOneModule, LibraryShape::SharedSubtree, LibraryShape::CycleClosingReferences,
    LibraryShape::InheritedVendor, LibraryShape::DefaultedAttribute};

inline const char* LibraryShapeName(LibraryShape shape) {
    switch (shape) {
        case LibraryShape::ForeignReferences:
            return "foreign_references";
        case LibraryShape::ManyLibraries:
            return "many_libraries";
        case LibraryShape::RepeatedNestedIds:
            return "repeated_nested_ids";
        case LibraryShape::LongAttribute:
            return "long_attribute";
        case LibraryShape::SharedIdReferences:
            return "shared_id_references";
        case LibraryShape::ToolListedManyTimes:
            return "tool_listed_many_times";
        case LibraryShape::ModulesAfterALargeOne:
            return "modules_after_a_large_one";
        case LibraryShape::LongNameListedManyTimes:
            return "long_name_listed_many_times";
        case LibraryShape::RepeatsBelowOneModule:
            return "repeats_below_one_module";
        case LibraryShape::SharedSubtree:
            return "shared_subtree";
        case LibraryShape::CycleClosingReferences:
            return "cycle_closing_references";
        case LibraryShape::InheritedVendor:
            return "inherited_vendor";
        case LibraryShape::DefaultedAttribute:
            return "defaulted_attribute";
        case LibraryShape::CollidingIds:
            return "colliding_ids";
        case LibraryShape::CollidingNames:
            return "colliding_names";
    }
    return "";
}

inline std::string ShapeModule(const std::string& name, size_t id, const std::string& rest = "/>") {
    return "<Module Name=\"" + name + "\" Id=\"x" + std::to_string(id) + "\"" + rest + "\n";
}

inline std::string ShapeReference(size_t target) {
    return ShapeModule("r", 1, " RefId=\"x" + std::to_string(target) + "\"/>");
}

// Library A holds a_1..a_n and m; library B holds y_1..y_n, each with what `childOfY` gives for it;
// A again holds m, with what `childrenOfM` gives for each i. a_i has id i, y_i id n + i, m id 2n + 1.
template <typename ChildOfY, typename ChildrenOfM>
std::string ReferencesAcrossTwoLibraries(size_t n, ChildOfY childOfY, ChildrenOfM childrenOfM) {
    std::string text = "<Library Name=\"A\">\n";
    for (size_t i = 1; i <= n; ++i) {
        text += ShapeModule("a", i);
    }
    text += ShapeModule("m", 2 * n + 1) + "</Library>\n<Library Name=\"B\">\n";
    for (size_t i = 1; i <= n; ++i) {
        text += ShapeModule("y", n + i, ">") + childOfY(i) + "</Module>\n";
    }
    text += "</Library>\n<Library Name=\"A\">\n" + ShapeModule("m", 2 * n + 1, ">");
    for (size_t i = 1; i <= n; ++i) {
        text += childrenOfM(i);
    }
    return text + "</Module>\n</Library>\n";
}

// The buckets of a standard unordered map that holds n entries, put in one at a time.
inline size_t BucketsHolding(size_t n) {
    std::unordered_map<int32_t, int> map;
    for (size_t i = 0; i < n; ++i) {
        map.emplace(static_cast<int32_t>(i), 0);
    }
    return map.bucket_count();
}

// Up to `count` distinct ids of one sign that the standard hash, which widens an id to size_t, puts
// into bucket 0 of a table of that many buckets: the multiples of the count, or the negative ids -x
// that widen to 2^N - x, where x and 2^N leave the same remainder.
inline std::vector<int32_t> IdsInOneBucket(size_t count, size_t buckets, bool negative) {
    std::vector<int32_t> ids;
    const int64_t step = static_cast<int64_t>(buckets);
    const int64_t wrapped =
        static_cast<int64_t>((std::numeric_limits<size_t>::max() % buckets + 1) % buckets);
    const int64_t last =
        negative ? -int64_t{std::numeric_limits<int32_t>::min()} : std::numeric_limits<int32_t>::max();
    for (int64_t x = negative && wrapped != 0 ? wrapped : step; ids.size() < count && x <= last; x += step) {
        ids.push_back(static_cast<int32_t>(negative ? -x : x));
    }
    return ids;
}

// `count` such ids, the positive ones first.
inline std::vector<int32_t> IdsInOneBucket(size_t count, size_t buckets) {
    std::vector<int32_t> ids = IdsInOneBucket(count, buckets, false);
    const std::vector<int32_t> negative = IdsInOneBucket(count - ids.size(), buckets, true);
    ids.insert(ids.end(), negative.begin(), negative.end());
    if (ids.size() < count) {
        throw std::length_error("fewer ids than asked fall into one bucket");
    }
    return ids;
}

// Distinct names ("p" and a number) that the standard hash puts into bucket 0 of a table of that
// many buckets, found by trying one number after another: about count * buckets tries.
inline std::vector<std::string> NamesInOneBucket(size_t count, size_t buckets) {
    std::vector<std::string> names;
    const std::hash<std::string_view> hash;  // that of a std::string of the same characters
    char text[24] = "p";
    for (uint64_t number = 0; names.size() < count; ++number) {
        const char* end = std::to_chars(text + 1, text + sizeof text, number).ptr;
        const std::string_view name(text, static_cast<size_t>(end - text));
        if (hash(name) % buckets == 0) {
            names.emplace_back(name);
        }
    }
    return names;
}

// Library B, holding X of id n + 1 with nested modules x_1..x_n of ids 1..n.
inline std::string LibraryHoldingX(size_t n) {
    std::string text = "<Library Name=\"B\">\n" + ShapeModule("X", n + 1, ">");
    for (size_t i = 1; i <= n; ++i) {
        text += ShapeModule("x", i);
    }
    return text + "</Module>\n</Library>\n";
}

inline std::string LibraryShapeText(LibraryShape shape, size_t n) {
    std::string text = "<Libraries>\n";
    switch (shape) {
        case LibraryShape::ForeignReferences:
            // y_i refers to a_i; m refers to each y_i.
            text += ReferencesAcrossTwoLibraries(n, ShapeReference,
                                                 [n](size_t i) { return ShapeReference(n + i); });
            break;
        case LibraryShape::ManyLibraries:
            for (size_t i = 1; i <= n; ++i) {
                text +=
                    "<Library Name=\"L" + std::to_string(i) + "\">" + ShapeModule("t", i) + "</Library>\n";
            }
            text += "<Library Name=\"R\">\n" + ShapeModule("g", n + 1, ">");
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeReference(i);
            }
            text += "</Module>\n</Library>\n";
            break;
        case LibraryShape::RepeatedNestedIds:
            text += "<Library Name=\"B\">\n";
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeModule("b", i);
            }
            text += "</Library>\n<Library Name=\"A\">\n" + ShapeModule("g", n + 1, ">");
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeModule("s", n + 2);
            }
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeReference(i);
            }
            text += "</Module>\n</Library>\n";
            break;
        case LibraryShape::SharedIdReferences:
            // y_i holds a child of its own with a_i's id; m refers to y_i and a_i in turn.
            text += ReferencesAcrossTwoLibraries(
                n, [](size_t i) { return ShapeModule("c", i); },
                [n](size_t i) { return ShapeReference(n + i) + ShapeReference(i); });
            break;
        case LibraryShape::ToolListedManyTimes:
            // t has id n + 1: a library beside it may well hold a module of id 1.
            text += "<Library Name=\"A\">\n" + ShapeModule("t", n + 1, ">");
            for (size_t i = 1; i <= n; ++i) {
                const std::string number = std::to_string(i);
                text +=
                    "<Property Name=\"p" + number + "\" Type=\"long\"/><Version Name=\"v" + number + "\"/>\n";
            }
            text += "</Module>\n</Library>\n<Library Name=\"R\">\n";
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeReference(n + 1);
            }
            text += "</Library>\n";
            break;
        case LibraryShape::ModulesAfterALargeOne:
            // The nested modules of the first have ids 1..n; each later one, 2n + i, holds n + i.
            text += "<Library Name=\"A\">\n" + ShapeModule("g", 3 * n + 1, ">");
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeModule("s", i);
            }
            text += "</Module>\n";
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeModule("t", 2 * n + i, ">") + ShapeModule("u", n + i) + "</Module>\n";
            }
            text += "</Library>\n";
            break;
        case LibraryShape::LongNameListedManyTimes:
            text += "<Library Name=\"A\">\n" + ShapeModule(std::string(40 * n, 'N'), n + 1) +
                    "</Library>\n<Library Name=\"R\">\n";
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeReference(n + 1);
            }
            text += "</Library>\n";
            break;
        case LibraryShape::RepeatsBelowOneModule:
            // a_i has id i, y_i id n + i, m id 2n + 1, p id 2n + 2.
            text += "<Library Name=\"A\">\n" + ShapeModule("m", 2 * n + 1, ">") + ShapeModule("p", 2 * n + 2);
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeModule("a", i);
            }
            text += "</Module>\n</Library>\n<Library Name=\"B\">\n";
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeModule("y", n + i, ">") + ShapeModule("c", i) + "</Module>\n";
            }
            text += "</Library>\n<Library Name=\"A\">\n" + ShapeModule("p", 2 * n + 2, ">");
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeReference(n + i) + ShapeReference(i);
            }
            text += "</Module>\n</Library>\n";
            break;
        case LibraryShape::SharedSubtree:
            // x_i has id i, X id n + 1, the module of library j id n + 1 + j.
            text += LibraryHoldingX(n);
            for (size_t j = 1; j <= n; ++j) {
                text += "<Library Name=\"L" + std::to_string(j) + "\">" + ShapeModule("g", n + 1 + j) +
                        ShapeModule("g", n + 1 + j, ">") + ShapeReference(n + 1) + "</Module></Library>\n";
            }
            break;
        case LibraryShape::CycleClosingReferences:
            // x_i has id i, X id n + 1, g_j id n + 1 + j.
            text += LibraryHoldingX(n);
            for (size_t j = 1; j <= n; ++j) {
                text += "<Library Name=\"L" + std::to_string(j) + "\">" + ShapeModule("g", n + 1 + j) +
                        "</Library>\n";
            }
            text += "<Library Name=\"B\">\n" + ShapeModule("x", n, ">");
            for (size_t j = 1; j <= n; ++j) {
                text += ShapeReference(n + 1 + j);
            }
            text += "</Module>\n</Library>\n";
            for (size_t j = 1; j <= n; ++j) {
                text += "<Library Name=\"L" + std::to_string(j) + "\">" + ShapeModule("g", n + 1 + j, ">") +
                        ShapeReference(n + 1) + "</Module></Library>\n";
            }
            break;
        case LibraryShape::InheritedVendor:
            text += "<Library Name=\"L\">\n" +
                    ShapeModule("g", n + 1, " Vendor=\"" + std::string(40 * n, 'v') + "\">");
            for (size_t i = 1; i <= n; ++i) {
                text += ShapeModule("s", i);
            }
            text += "</Module>\n</Library>\n";
            break;
        case LibraryShape::DefaultedAttribute:
            text = "<!DOCTYPE Libraries [<!ATTLIST Library Name CDATA \"" + std::string(40 * n, 'L') +
                   "\">]>\n" + text + "<Library><Module Name=\"t\" Id=\"x1\"/></Library>\n";
            for (size_t i = 1; i < n; ++i) {
                text += "<Library/>\n";
            }
            break;
        case LibraryShape::LongAttribute:
            text += "<Library Name=\"L\">\n" +
                    ShapeModule("t", 1, " Vendor=\"" + std::string(n, 'v') + "\"/>") + "</Library>\n";
            break;
        case LibraryShape::CollidingIds:
            text += "<Library Name=\"A\">\n";
            for (const int32_t id : IdsInOneBucket(n, BucketsHolding(n))) {
                text += "<Module Name=\"c\" Id=\"x" + std::to_string(id) + "\"/>\n";
            }
            text += "</Library>\n";
            break;
        case LibraryShape::CollidingNames:
            // t has id n + 1: a library beside it may well hold a module of id 1.
            text += "<Library Name=\"A\">\n" + ShapeModule("t", n + 1, ">");
            for (const std::string& name : NamesInOneBucket(n, BucketsHolding(n))) {
                text += "<Property Name=\"" + name + "\" Type=\"long\"/>\n";
            }
            text += "</Module>\n</Library>\n";
            break;
    }
    return text + "</Libraries>\n";
}

}  // namespace testsupport
