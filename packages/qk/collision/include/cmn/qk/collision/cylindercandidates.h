// Separating directions for pairs with a cylinder: candidates by the other
// volume's kind (axis, face normals, rim against edge, side line against
// edge, rim against rim), chosen by projecting both instances on each.
// "Cylinder" arguments are cylinder instances (see GPCylinder).
#pragma once

#include "qk/collision/gpinstance.h"

namespace qk {
namespace collision {

// Room a candidate array needs; a box partner gives 16.
constexpr u32 kMaxCylinderCandidates = 17;

// bestSepDir points from the cylinder towards gpOther; the result is the
// signed separation of the core shapes along it.
float FindBestSepDirWithCylinder(Vector3& bestSepDir, const GPInstance& gpCylinder,
                                 const GPInstance& gpOther);

// The number of candidates written, at least 1 (the axis).
u32 GetCandidates(Vector3* candidate, const GPInstance& gpCylinder, const GPInstance& gpOther);

float ChooseBestCandidate(Vector3& bestSepDir, Vector3* candidate, u32 numCandidate,
                          const GPInstance& gpCylinder, const GPInstance& gpOther);

void AddRimToEdgeCandidate(const Vector3& center, const Vector3& normal, const float& radius,
                           const Vector3& edgeMid, const Vector3& edgeDir, float offset, float halfLength,
                           Vector3* candidateList, u32& nextCandidate);
void AddLineToEdgeCandidate(const Vector3& linePoint, const Vector3& lineDir, const Vector3& edgeMid,
                            const Vector3& edgeDir, float offset, float halfLength, Vector3* candidateList,
                            u32& nextCandidate);
void AddRimToRimCandidates(const GPInstance& gpCylinder, const GPInstance& gpCylinder2,
                           Vector3* candidateList, u32& nextCandidate);

// A unit direction between the rim and the segment from edgeStart to edgeEnd.
Vector3 RimToEdge(const Vector3& center, const Vector3& normal, const float& radius, const Vector3& edgeStart,
                  const Vector3& edgeEnd);
// True when it wrote a unit direction between the two rims into sepdir.
bool RimToRim(const Vector3& center0, const Vector3& normal0, const float& radius0, const Vector3& center1,
              const Vector3& normal1, const float& radius1, const Vector3& lineDir, Vector3& sepdir);
// point is relative to center; the result is the absolute rim point nearest
// to it (any rim point for a point on the rim's axis).
Vector3 ProjectOntoRim(const Vector3& point, const Vector3& center, const Vector3& normal,
                       const float& radius);
// The unit direction from rimPoint to otherPoint, with a fall-back when they
// coincide.
Vector3 NormalSeparation(const Vector3& rimPoint, const Vector3& otherPoint, const Vector3& center,
                         const Vector3& normal, const Vector3& otherTangent);
// (b - center) . (normal x (a - center))
float ObjectiveFunction(const Vector3& a, const Vector3& b, const Vector3& center, const Vector3& normal);

void Swap(float& a, float& b);
void Swap(Vector3& a, Vector3& b);

} // namespace collision
} // namespace qk
