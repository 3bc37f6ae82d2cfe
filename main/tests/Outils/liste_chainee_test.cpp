// The linked-list template: where elements and nodes go, and in which order they are freed.

#include "Outils/liste_chainee.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Element adds its value to the shared trace when destroyed. The trace therefore shows which
// elements the list deleted and in what order.
struct Element {
    Element(int v, std::string& trace) : valeur(v), journal(trace) {}
    ~Element() { journal += std::to_string(valeur); }
    int valeur;
    std::string& journal;
};

// Counting starts at the head itself, so an empty list still counts as 1 node.
int compterNoeuds(const ListeChainee<Element>& tete)
{
    int n = 0;
    for (const ListeChainee<Element>* p = &tete; p; p = p->suivant)
        ++n;
    return n;
}

TEST(ListeChainee, AppendingFillsTheHeadFirstThenOneNodePerElement)
{
    std::string trace;
    ListeChainee<Element> tete;
    // The first element goes into the head itself. Each later one gets a new node at the end, so
    // three elements make three nodes.
    tete.ajouter(new Element(1, trace));
    EXPECT_EQ(tete.element->valeur, 1);
    EXPECT_EQ(tete.suivant, nullptr);
    tete.ajouter(new Element(2, trace));
    tete.ajouter(new Element(3, trace));
    EXPECT_EQ(compterNoeuds(tete), 3);
    EXPECT_EQ(tete.suivant->suivant->element->valeur, 3);
    tete.vider();
    // vider deletes the elements from last to first ("321") and leaves the head empty, with no
    // next node.
    EXPECT_EQ(trace, "321");
    EXPECT_EQ(tete.element, nullptr);
    EXPECT_EQ(tete.suivant, nullptr);
}

TEST(ListeChainee, RemovingTheFirstKeepsTheOthersInOrder)
{
    std::string trace;
    ListeChainee<Element> tete;
    for (int v = 1; v <= 3; ++v)
        tete.ajouter(new Element(v, trace));
    // retirerPremier deletes the head's element and moves the rest up one place: the head then
    // holds 2 and its next node holds 3.
    tete.retirerPremier();
    EXPECT_EQ(trace, "1");
    EXPECT_EQ(compterNoeuds(tete), 2);
    EXPECT_EQ(tete.element->valeur, 2);
    EXPECT_EQ(tete.suivant->element->valeur, 3);
    tete.retirerPremier();
    tete.retirerPremier();
    EXPECT_EQ(trace, "123");
    EXPECT_EQ(tete.element, nullptr);
    EXPECT_EQ(tete.suivant, nullptr);
    tete.vider();  // an empty list stays empty
    EXPECT_EQ(trace, "123");
}

TEST(ListeChainee, DestroyingANodeLeavesItsElement)
{
    std::string trace;
    Element e(7, trace);
    {
        // A node built around an element it does not own: destroying the node must not destroy the
        // element, so the trace stays empty.
        ListeChainee<Element> noeud(&e);
    }
    EXPECT_EQ(trace, "");
}

}  // namespace
