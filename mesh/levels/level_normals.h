// Normals for a level whose vertices moved, where the source's no longer
// suit the level's own faces.
#pragma once

#include "mesh/stage_types.h"

namespace qelt_mesh {

// How far a face of a moved level may turn from its corners' normal before
// they take the level's own. On the quality corpus (scripts/quality.sh,
// tuning part) refitting past 60 degrees took the untextured renders from
// 1.03 to 0.93 of Blender's difference at 25 % and from 1.16 to 0.96 at
// 10 %, 50 % unchanged (0.86); testing the angle between the normal and
// the mean of the faces instead did worse at 10 % (1.00), and turning the
// normal only as far as the faces needed did worse at every level.
constexpr float kNormalRefitDegrees = 60.0f;

// For the parts level moved: a vertex one of whose level triangles faces
// more than refit_degrees away from its normal (the source's, or moved when
// weighed), and further than any of its source triangles did, takes the
// angle-weighted mean of its level triangles' normals when that suits
// them better. A vertex's triangles are those at its moved position whose
// corners have its normal, so the corners of a texture seam stay alike and
// those of a hard edge apart; a part wound against its normals is judged
// as wound. moves gets a normal array for a part only when one changes,
// so a level whose normals all suit it is written as before.
void refit_level_normals(const MeshModel& model, const PartIndices& level, PartMoves& moves, float refit_degrees);

}  // namespace qelt_mesh
