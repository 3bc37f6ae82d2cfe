#pragma once
// The program's singly linked list of owned element pointers. A node is itself a list: the
// head node, kept by the owner, stands for the whole list. Elements occupy the nodes from the
// head on without a gap; an empty list is a head without element. The list owns its elements;
// destroying a node frees neither its element nor the nodes after it, so the owner calls
// vider() on the head before deleting it.
//
// No lock: an owner that shares the list between threads serialises every call and every walk.

template <class T>
class ListeChainee {
public:
    ListeChainee() = default;
    explicit ListeChainee(T* e) : element(e) {}
    virtual ~ListeChainee() = default;
    ListeChainee(const ListeChainee&) = delete;
    ListeChainee& operator=(const ListeChainee&) = delete;

    // Appends e after the last element (in the head itself when the list is empty). A null
    // element is refused: it would leave a node without element inside the list.
    void ajouter(T* e)
    {
        if (e == nullptr)
            return;
        ListeChainee* dernier = this;
        while (dernier->suivant != nullptr)
            dernier = dernier->suivant;
        if (dernier->element != nullptr)
            dernier->suivant = new ListeChainee(e);
        else
            dernier->element = e;
    }

    // Deletes this node's element; the second node's element and successor move into this
    // node, and the second node is freed.
    void retirerPremier()
    {
        ListeChainee* second = suivant;
        delete element;
        element = second != nullptr ? second->element : nullptr;
        suivant = second != nullptr ? second->suivant : nullptr;
        delete second;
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
        suivant = nullptr;
    }

    T* element = nullptr;
    ListeChainee* suivant = nullptr;
};
