#pragma once
// TAttachScope: what a part of the program above is lent to a unit below for
// as long as a scope lasts, so that who attaches what, and until when, shows
// at the place the scope is held.
//
// Main thread only.

// Attaches what to part through Attach for the scope's life and, as it
// ends, puts back the one attached before (scopes end in the reverse of
// their start). part and what outlive the scope.
template <class Part, class Interface, Interface* (Part::*Attach)(Interface*)>
class TAttachScope {
public:
    TAttachScope(Part& part, Interface& what) : m_part(part), m_previous((part.*Attach)(&what)) { }
    ~TAttachScope() { (m_part.*Attach)(m_previous); }
    TAttachScope(const TAttachScope&) = delete;
    TAttachScope& operator=(const TAttachScope&) = delete;

private:
    Part& m_part;
    Interface* m_previous;
};
