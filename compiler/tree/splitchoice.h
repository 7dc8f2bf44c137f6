// The face plane that splits a node's faces best. Every distinct plane of the list is a
// candidate, in the order of its first face; its value is 5 x the faces on it - 5 x the faces it
// crosses, + 5 for an axial plane, and the first candidate of the highest value wins.
//
// Testing every candidate against every face is quadratic in the faces of a node. The counts
// are found faster, with the same arithmetic, so the choice is the same: an axial plane
// classifies a face by its bounds alone (the dot product with an axis is the coordinate), so
// each face finds the range of axial planes that cross it by two binary searches over their
// sorted distances; for any other plane a face whose bounds keep it clear of the plane's
// tolerance band is passed over, the rest are classified.
#pragma once

#include <vector>

struct Plane;
struct TreeFace;

struct SplitCandidate {
  TreeFace* face;  // the first face on the plane (its planeNum and hint decide)
  int facing;      // faces on the plane
  int splits;      // faces the plane crosses (ClassifyWinding: SIDE_CROSS)
  int value;
};

// Every candidate of the list with its counts, by the fast counts above.
std::vector<SplitCandidate> ScoreSplitCandidates(TreeFace* faces);
// The same by classifying every face against every candidate plane.
std::vector<SplitCandidate> ScoreSplitCandidatesByTesting(TreeFace* faces);
// The first candidate of the highest value, or null when there is none.
TreeFace* BestSplitCandidate(const std::vector<SplitCandidate>& candidates);

// The winning face of the list, or null for an empty list. Short lists are tested face by face.
TreeFace* ChooseSplitFace(TreeFace* faces);

// ClassifyWinding of the face's winding against the plane; by the face's bounds when the plane
// is axial.
int ClassifyTreeFace(TreeFace* face, const Plane& plane);
