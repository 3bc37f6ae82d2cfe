#pragma once
// The controller's singly linked list of owned elements. A node is itself a ListeChainee; the
// head node stands for the whole list, which has no size and no tail pointer. The elements fill
// the nodes contiguously from the head: an empty list is a head without element.
//
// The list owns its elements; the head node is created and deleted by the list's owner, which
// calls vider() first. Destroying a node frees neither its element nor the following nodes.
// No lock: an owner that shares its list between threads serialises every call and walk.

template <typename T>
class ListeChainee {
public:
    ListeChainee() = default;
    explicit ListeChainee(T* e) : element(e) {}
    virtual ~ListeChainee() = default;
    ListeChainee(const ListeChainee&) = delete;
    ListeChainee& operator=(const ListeChainee&) = delete;

    // Appends at the end (in the head itself when the list is empty).
    void ajouter(T* e)
    {
        ListeChainee* dernier = this;
        while (dernier->suivant != nullptr)
            dernier = dernier->suivant;
        if (dernier->element != nullptr)
            dernier->suivant = new ListeChainee(e);
        else
            dernier->element = e;
    }

    // Removes and deletes the element of this node; the next node's element and successor move
    // into this node.
    void retirerPremier()
    {
        ListeChainee* second = suivant;
        delete element;
        element = second ? second->element : nullptr;
        suivant = second ? second->suivant : nullptr;
        if (second) {
            second->element = nullptr;
            second->suivant = nullptr;
            delete second;
        }
    }

    // Deletes every element, the last first, and every node but the head.
    void vider()
    {
        while (suivant != nullptr) {
            ListeChainee* precedent = this;
            ListeChainee* dernier = suivant;
            while (dernier->suivant != nullptr) {
                precedent = dernier;
                dernier = dernier->suivant;
            }
            delete dernier->element;
            dernier->element = nullptr;
            delete dernier;
            precedent->suivant = nullptr;
        }
        delete element;
        element = nullptr;
    }

    T* element = nullptr;
    ListeChainee* suivant = nullptr;
};
