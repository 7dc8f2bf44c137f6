// Portals between the leafs of a tree: linking, and making them for a whole tree.
#pragma once

struct Node;
struct Portal;
struct Tree;

// Puts the portal at the front of both nodes' lists; fatal when it is linked already.
void AddPortalToNode(Portal* portal, Node* front, Node* back);
// Unlinks the portal from the node's list and clears that side's node.
void RemovePortalFromNode(Portal* portal, Node* node);
// The node on the other side of a portal of node's list (the side is checked, fatal if mislinked).
int PortalSide(const Portal* portal, const Node* node, const char* caller);

// True when an entity flood may pass: a portal made by a node plane between two leafs that
// are not opaque.
bool Portal_EntityFlood(const Portal* portal);

// The outer box portals, then every node's portal, distributed down to the leafs.
void MakeTreePortals(Tree* tree);
