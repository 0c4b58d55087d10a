// The operations every primitive volume type declares: its function-table
// entries (each takes the volume) and its instance methods (each takes the
// instance).
#pragma once

#include "qk/collision/gpinstance.h"
#include "qk/collision/volumelinesegintersectresult.h"

// Declares, without defining, one static function for each function pointer in Volume::VTable, in
// the same order and with the same signatures, so their addresses fit the table directly. A
// signature changed here must change in VTable too. The last declaration has no semicolon because
// the line that uses the macro supplies it.
#define QKC_VOLUME_TABLE_ENTRIES                                                                             \
    static u32 GetBBox(const Volume& v, const Matrix44* tm, u32 tight, AABBox& bBox);                        \
    static Vector3 GetBBoxDiag(const Volume& v);                                                             \
    static u32 GetInterval(const Volume& v, const Vector3& dir, Interval& interval);                         \
    static u32 GetMaximumFeature(const Volume& v, u32 ccw, const Vector3& dir, Feature& feature);            \
    static u32 CreateGPInstance(const Volume& v, GPInstance& instance, const Matrix44* tm);                  \
    static u32 LineSegIntersect(const Volume& v, const Vector3& pt1, const Vector3& pt2, const Matrix44* tm, \
                                VolumeLineSegIntersectResult& result, float fatness);                        \
    static void Release(Volume& v)

// These match the four pointers of VolumeMethods in order and signature. None takes a matrix,
// unlike GetBBox above, because CreateGPInstance has already been given the transform when the
// instance is made.
#define QKC_INSTANCE_METHODS                                                                                 \
    static void GetMaximumFeature(const GPInstance& g, u32 ccw, const Vector3& dir, Feature& feature);       \
    static void GetInterval(const GPInstance& g, const Vector3& dir, Interval& interval);                    \
    static void GetIntervals(const GPInstance& g, const Vector3* dirs, u32 numDirs, Interval* intervals);    \
    static void GetBBox(const GPInstance& g, AABBox& bBox)
