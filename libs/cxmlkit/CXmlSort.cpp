// Sorting and de-duplication of the children or attributes of one element.

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "libs/cxmlkit/CXml.h"

namespace {

using Node = CXml::Node;
using Attribute = CXml::Attribute;

// Reorders the children or attributes of one element by name, by value or by a chosen attribute,
// and can drop entries whose key repeats. A sorting operation finds its element, copies the links
// into a vector, sorts that from the greatest key down, unlinks the whole list and appends the
// entries back in the wanted direction; a dropped entry is one that is not appended again.
// NodeSole and AttributeSole instead remove repeats in place, without sorting. Keys compare as
// bytes, not as numbers, so "9" ranks above "10". Where both keys are asked for, the name pass
// runs first and the value pass works on its result.
template <class T> std::string_view NameOf(const T* item) { return std::string_view(item->name(), item->name_size()); }

// The size is passed along because rapidxml does not promise a terminating zero after a value.
template <class T> std::string_view ValueOf(const T* item)
{
    return std::string_view(item->value(), item->value_size());
}

// rapidxml keeps its last-child pointer only while there is a first child.
Node* LastChild(Node* target) { return target->first_node() ? target->last_node() : nullptr; }

// Null when the child lacks the attribute, which the keyed predicates treat as a case of its own.
// A null attrName makes rapidxml return the first attribute whatever its name.
const Attribute* KeyOf(const SNodeAttribute& item)
{
    return item.node ? item.node->first_attribute(item.attrName) : nullptr;
}

// The pointers are copied out because relinking destroys the sibling chain this loop follows.
// Children of every node type are taken, not elements alone.
std::vector<Node*> ChildList(Node* target)
{
    std::vector<Node*> items;
    for (Node* c = target->first_node(); c; c = c->next_sibling())
        items.push_back(c);
    return items;
}

std::vector<Attribute*> AttributeList(Node* target)
{
    std::vector<Attribute*> items;
    for (Attribute* a = target->first_attribute(); a; a = a->next_attribute())
        items.push_back(a);
    return items;
}

// Stable sort from the greatest key down, then (sole) drop each item equal to
// the one kept before it, so the first listed of equal keys stays.
template <class Item, class Compare, class Sole>
void SortList(std::vector<Item>& items, Compare compare, bool sole, Sole equal)
{
    std::stable_sort(items.begin(), items.end(), compare);
    if (!sole)
        return;
    // After the sort equal keys stand side by side, so comparing with the last kept item is enough
    // to find every repeat.
    std::vector<Item> kept;
    kept.reserve(items.size());
    for (const Item& item : items)
        if (kept.empty() || !equal(kept.back(), item))
            kept.push_back(item);
    items.swap(kept);
}

void RelinkChildren(Node* target, const std::vector<Node*>& items, bool reverse)
{
    // append_node accepts only a node without a parent, so all children are detached first.
    // Detaching frees nothing: the nodes stay in the document's memory pool and the pointers in
    // items remain usable.
    target->remove_all_nodes();
    // Walking backwards turns the descending list into an ascending one and also flips ties:
    // children b1, a, b2 sort by name to b1, b2, a and go back as a, b2, b1.
    if (reverse)
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            target->append_node(*it);
    else
        for (Node* n : items)
            target->append_node(n);
}

void RelinkAttributes(Node* target, const std::vector<Attribute*>& items, bool reverse)
{
    target->remove_all_attributes();
    if (reverse)
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            target->append_attribute(*it);
    else
        for (Attribute* a : items)
            target->append_attribute(a);
}

template <class Compare, class Sole> void ChildPass(Node* target, bool reverse, bool sole, Compare compare, Sole equal)
{
    std::vector<Node*> items = ChildList(target);
    if (items.empty())
        return;
    SortList(items, compare, sole, equal);
    RelinkChildren(target, items, reverse);
}

template <class Compare, class Sole>
void AttributePass(Node* target, bool reverse, bool sole, Compare compare, Sole equal)
{
    std::vector<Attribute*> items = AttributeList(target);
    if (items.empty())
        return;
    SortList(items, compare, sole, equal);
    RelinkAttributes(target, items, reverse);
}

// One pass keyed by attribute attrName. Children are listed from last to
// first so that of equal keys the newest survives. The predicates put the
// children without the attribute after all the others; they go back after
// the sorted ones, in document order, whichever way the sorted ones run.
template <class Compare, class Sole>
void KeyedPass(Node* target, const char* attrName, bool reverse, Compare compare, Sole equal)
{
    // Example by value, with children c1(1), c2(no attribute), c3(2), c4(1), c5(no attribute): the
    // list starts as c5, c4, c3, c2, c1 and sorts to c3, c4, c1, c5, c2. Then c1 is dropped as a
    // repeat of c4, and the children end as c3, c4, c2, c5, or as c4, c3, c2, c5 with reverse.
    std::vector<SNodeAttribute> items;
    for (Node* c = LastChild(target); c; c = c->previous_sibling())
        items.push_back(SNodeAttribute{c, attrName});
    if (items.empty())
        return;
    SortList(items, compare, true, equal);

    // Finding the first child without the attribute splits the list cleanly only because the sort
    // has put all such children at the tail.
    const auto unkeyed =
        std::find_if(items.begin(), items.end(), [](const SNodeAttribute& item) { return KeyOf(item) == nullptr; });
    std::vector<Node*> order;
    order.reserve(items.size());
    if (reverse)
        for (auto it = std::make_reverse_iterator(unkeyed); it != items.rend(); ++it)
            order.push_back(it->node);
    else
        for (auto it = items.begin(); it != unkeyed; ++it)
            order.push_back(it->node);
    // The tail still runs from last to first, so reading it backwards restores document order.
    for (auto it = items.rbegin(); it != std::make_reverse_iterator(unkeyed); ++it)
        order.push_back(it->node);
    // The direction is already worked into order, hence the fixed false.
    RelinkChildren(target, order, false);
}

}  // namespace

// ---- Predicates ----

bool CXml::NodeNameSole(const Node* a, const Node* b) { return NameOf(a) == NameOf(b); }
bool CXml::NodeValueSole(const Node* a, const Node* b) { return ValueOf(a) == ValueOf(b); }
bool CXml::AttributeNameSole(const Attribute* a, const Attribute* b) { return NameOf(a) == NameOf(b); }
bool CXml::AttributeValueSole(const Attribute* a, const Attribute* b) { return ValueOf(a) == ValueOf(b); }
// The arguments are swapped to give descending order. Equal names yield false both ways, as
// stable_sort requires.
bool CXml::NodeNameCompare(const Node* a, const Node* b) { return NameOf(b) < NameOf(a); }
bool CXml::NodeValueCompare(const Node* a, const Node* b) { return ValueOf(b) < ValueOf(a); }
bool CXml::AttributeNameCompare(const Attribute* a, const Attribute* b) { return NameOf(b) < NameOf(a); }
bool CXml::AttributeValueCompare(const Attribute* a, const Attribute* b) { return ValueOf(b) < ValueOf(a); }

// Two children without the attribute do not count as equal, so a keyed pass keeps all of them.
bool CXml::NodeAttributeNameSole(const SNodeAttribute& a, const SNodeAttribute& b)
{
    const Attribute* ka = KeyOf(a);
    const Attribute* kb = KeyOf(b);
    return ka && kb && NameOf(ka) == NameOf(kb);
}

bool CXml::NodeAttributeValueSole(const SNodeAttribute& a, const SNodeAttribute& b)
{
    const Attribute* ka = KeyOf(a);
    const Attribute* kb = KeyOf(b);
    return ka && kb && ValueOf(ka) == ValueOf(kb);
}

// A child without the attribute never goes before another, and one with it goes before any
// without. Two without are equivalent, which keeps the ordering strict. With a non-null attrName
// all keys share one name, so a name pass leaves a single child that has the attribute.
bool CXml::NodeAttributeNameCompare(const SNodeAttribute& a, const SNodeAttribute& b)
{
    const Attribute* ka = KeyOf(a);
    const Attribute* kb = KeyOf(b);
    if (!ka)
        return false;
    return !kb || NameOf(kb) < NameOf(ka);
}

bool CXml::NodeAttributeValueCompare(const SNodeAttribute& a, const SNodeAttribute& b)
{
    const Attribute* ka = KeyOf(a);
    const Attribute* kb = KeyOf(b);
    if (!ka)
        return false;
    return !kb || ValueOf(kb) < ValueOf(ka);
}

// ---- Operations ----

void CXml::NodeSortByName(const Path& path, bool reverse)
{
    if (Node* target = FindPath(path))
        ChildPass(target, reverse, false, &CXml::NodeNameCompare, &CXml::NodeNameSole);
}

void CXml::NodeSortByValue(const Path& path, bool reverse)
{
    if (Node* target = FindPath(path))
        ChildPass(target, reverse, false, &CXml::NodeValueCompare, &CXml::NodeValueSole);
}

void CXml::AttributeSortByName(const Path& path, bool reverse)
{
    // An empty path ends here for attributes, whereas the child sorts hand it to FindPath.
    if (path.empty())
        return;
    if (Node* target = FindPath(path))
        AttributePass(target, reverse, false, &CXml::AttributeNameCompare, &CXml::AttributeNameSole);
}

void CXml::AttributeSortByValue(const Path& path, bool reverse)
{
    if (path.empty())
        return;
    if (Node* target = FindPath(path))
        AttributePass(target, reverse, false, &CXml::AttributeValueCompare, &CXml::AttributeValueSole);
}

// With both flags, reverse can decide which child survives. Take a=1, a=2, b=1: the name pass
// keeps the first a and leaves b=1, a=1, so the value pass keeps b; with reverse it leaves a=1,
// b=1 and a is kept.
void CXml::NodeSortAndSole(const Path& path, bool byName, bool byValue, bool reverse)
{
    Node* target = FindPath(path);
    if (!target)
        return;
    if (byName)
        ChildPass(target, reverse, true, &CXml::NodeNameCompare, &CXml::NodeNameSole);
    if (byValue)
        ChildPass(target, reverse, true, &CXml::NodeValueCompare, &CXml::NodeValueSole);
}

void CXml::AttributeSortAndSole(const Path& path, bool byName, bool byValue, bool reverse)
{
    if (path.empty())
        return;
    Node* target = FindPath(path);
    if (!target)
        return;
    if (byName)
        AttributePass(target, reverse, true, &CXml::AttributeNameCompare, &CXml::AttributeNameSole);
    if (byValue)
        AttributePass(target, reverse, true, &CXml::AttributeValueCompare, &CXml::AttributeValueSole);
}

void CXml::NodeAttributeSortAndSole(const Path& path, const char* attrName, bool byName, bool byValue, bool reverse)
{
    // A path that is not found arrives as null, which the called method accepts and ignores.
    NodeAttributeSortAndSoleEx(FindPath(path), attrName, byName, byValue, reverse);
}

void CXml::NodeAttributeSortAndSoleEx(Node* node, const char* attrName, bool byName, bool byValue, bool reverse)
{
    if (!node)
        return;
    if (byName)
        KeyedPass(node, attrName, reverse, &CXml::NodeAttributeNameCompare, &CXml::NodeAttributeNameSole);
    // After a name pass, the survivor of equal values is the one standing last in the order that
    // pass left, not in the original document order.
    if (byValue)
        KeyedPass(node, attrName, reverse, &CXml::NodeAttributeValueCompare, &CXml::NodeAttributeValueSole);
}

// Repeated names lose all but their last child, repeated values all but their first. The remaining
// children keep their order.
void CXml::NodeSole(const Path& path, bool byName, bool byValue)
{
    Node* target = FindPath(path);
    if (!target)
        return;
    if (byName) {
        std::unordered_set<std::string_view> later;
        for (Node* c = LastChild(target); c;) {
            // The neighbour is read before the removal, since a removed node has no parent and
            // rapidxml then gives no siblings.
            Node* previous = c->previous_sibling();
            if (!later.insert(NameOf(c)).second)
                target->remove_node(c);
            c = previous;
        }
    }
    if (byValue) {
        // A fresh set, filled only from children that survived the name step: a value whose sole
        // holder was removed there does not count as seen.
        std::unordered_set<std::string_view> earlier;
        for (Node* c = target->first_node(); c;) {
            Node* next = c->next_sibling();
            if (!earlier.insert(ValueOf(c)).second)
                target->remove_node(c);
            c = next;
        }
    }
}

void CXml::AttributeSole(const Path& path, bool byName, bool byValue)
{
    if (path.empty())
        return;
    Node* target = FindPath(path);
    if (!target)
        return;
    if (byName) {
        std::unordered_set<std::string_view> later;
        // No helper like LastChild is needed: for an element without attributes last_attribute
        // returns null by itself.
        for (Attribute* a = target->last_attribute(); a;) {
            Attribute* previous = a->previous_attribute();
            if (!later.insert(NameOf(a)).second)
                target->remove_attribute(a);
            a = previous;
        }
    }
    if (byValue) {
        // As with children, the walk now runs forwards so that the first attribute with a given
        // value stays.
        std::unordered_set<std::string_view> earlier;
        for (Attribute* a = target->first_attribute(); a;) {
            Attribute* next = a->next_attribute();
            if (!earlier.insert(ValueOf(a)).second)
                target->remove_attribute(a);
            a = next;
        }
    }
}
