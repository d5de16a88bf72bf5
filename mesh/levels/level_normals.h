// Normals for a level whose vertices moved, where the source's no longer
// suit the level's own faces.
#pragma once

#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// How far a face of a moved level may turn from its corners' normal before
// they take the level's own. On the quality corpus (scripts/quality.sh,
// tuning part) refitting past 60 degrees took the untextured renders from
// 1.03 to 0.93 of Blender's difference at 25 % and from 1.16 to 0.96 at
// 10 %, 50 % unchanged (0.86); testing the angle between the normal and
// the mean of the faces instead did worse at 10 % (1.00), and turning the
// normal only as far as the faces needed did worse at every level. Since
// levels are simplified in steps, 45 and 30 degrees measure even with 60
// (studio 0.79 against 0.80, untextured 0.89 against 0.90), and at 45 the
// duck's eye, flattened at 10 %, no longer leaves a dark smudge.
constexpr float kNormalRefitDegrees = 45.0f;

// How much further than the source a level must turn a face from a normal
// that the source's own faces already stray past kNormalRefitDegrees from.
// Low-poly models often ship such normals on purpose: refitting them at
// once (past 60 degrees then) faceted oa_skelebot's legs and torso at 50 % (scripts/quality.sh,
// held-out; untextured renders 1.57 of Blender's difference, 0.47 with
// this margin). The tuning part's figures are the same either way.
constexpr float kNormalRefitMarginDegrees = 30.0f;

// How a part's source normals sit on its own triangles, the same for every
// level: which way they face the winding (sign: a file may wind them all
// the other way), and per vertex the least cosine between its normal and
// one of its triangles (worst; empty until worked out).
struct SourceShading {
    float sign = 1.0f;
    std::vector<float> worst;
};

// For the parts level moved: a vertex one of whose level triangles faces
// more than refit_degrees away from its normal (the source's, or moved when
// weighed), or margin_degrees further than one of its source triangles did
// when that was already past refit_degrees, takes the
// angle-weighted mean of its level triangles' normals when that suits
// them better. A vertex's triangles are those at its moved position whose
// corners have its normal, so the corners of a texture seam stay alike and
// those of a hard edge apart; a part wound against its normals is judged
// as wound. moves gets a normal array for a part only when one changes,
// so a level whose normals all suit it is written as before. shading has
// an entry per part of model and is filled for each part the first time a
// level moves it, for the levels after.
void refit_level_normals(const MeshModel& model, const PartIndices& level, PartMoves& moves,
                         std::vector<SourceShading>& shading, float refit_degrees, float margin_degrees);

}  // namespace qelt_mesh
