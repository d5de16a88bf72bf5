# One FBX take per glTF animation, bones, objects and shape keys together.
#
# Blender's glTF importer turns each animation into one action per thing it
# drives (an object, the bones of an armature, a mesh's shape keys), each
# stashed on a muted NLA track named after the animation. The FBX exporter
# can write every action (bake_anim_use_all_actions), but as a take per
# object and action, shape keys left at whatever their active action is;
# or every unmuted NLA strip of an object (bake_anim_use_nla_strips), each
# as a take named after the strip, in which everything in the scene is
# baked while that strip alone plays. The second is used: one object, the
# conductor, plays one strip per animation, and a frame handler sets every
# other animated thing's action to its action of the same animation while
# that strip plays, and to its rest action otherwise.
#
# glb_prepare.py made every animation drive every property any of them
# drives, and added the rest animation: so no take inherits a value from
# the one before, and outside the takes (where the exporter reads the
# file's pose) everything is at rest.
import bpy


def tracks_of(thing):
    data = getattr(thing, "animation_data", None)
    return list(data.nla_tracks) if data else []


def take_actions(thing):
    """The actions of thing's NLA tracks, by track name."""
    return {track.name: track.strips[0].action for track in tracks_of(thing) if track.strips}


def frame_ranges(actions_by_thing):
    """Per take: the frames its actions span, together."""
    ranges = {}
    for actions in actions_by_thing.values():
        for name, action in actions.items():
            start, end = action.frame_range
            low, high = ranges.get(name, (start, end))
            ranges[name] = (min(low, start), max(high, end))
    return ranges


def add_still_takes(conductor, names, ranges):
    """Takes for a conductor that nothing animates (only shape keys move):
    its location held at its value over each take's frames."""
    data = conductor.animation_data_create()
    previous = None
    for name in names:
        action = bpy.data.actions.new(name)
        start, end = ranges[name]
        for axis in range(3):
            curve = action.fcurves.new("location", index=axis)
            curve.keyframe_points.insert(start, conductor.location[axis])
            curve.keyframe_points.insert(end, conductor.location[axis])
        track = data.nla_tracks.new(prev=previous)
        track.name = name
        track.strips.new(name, int(start), action)
        previous = track


def play_takes(conductor, ranges):
    """The conductor's tracks, unmuted, each strip named after its take and
    playing its action over the take's frames at the action's own times, as
    the other things' actions play."""
    for track in tracks_of(conductor):
        if not track.strips:
            continue
        strip = track.strips[0]
        start, end = ranges[track.name]
        action = strip.action
        action.use_frame_range = True
        action.frame_start, action.frame_end = start, max(end, start + 1)
        strip.name = track.name
        strip.action_frame_start, strip.action_frame_end = action.frame_start, action.frame_end
        strip.scale, strip.repeat = 1.0, 1.0
        strip.frame_start = action.frame_start
        strip.frame_end = action.frame_end
        strip.mute = False
        track.mute = False
        track.lock = False


def prepare_takes(rest, fallback):
    """Sets up the takes (see above) and puts everything at rest. rest: the
    rest animation's track name, or None. fallback: the object to conduct
    when only shape keys are animated."""
    scene = bpy.context.scene
    things = [obj for obj in scene.objects if tracks_of(obj)]
    things += [key for key in bpy.data.shape_keys if tracks_of(key)]
    if not things:
        return
    actions = {thing: take_actions(thing) for thing in things}
    rests = {thing: found.pop(rest, None) for thing, found in actions.items()}
    for thing in things:
        for track in tracks_of(thing):
            if track.name == rest:
                thing.animation_data.nla_tracks.remove(track)
        thing.animation_data.action = rests[thing]
    ranges = frame_ranges(actions)
    names = [track.name for track in tracks_of(things[0]) if track.name in ranges]
    armatures = [t for t in things if isinstance(t, bpy.types.Object) and t.type == "ARMATURE"]
    objects = [t for t in things if isinstance(t, bpy.types.Object)]
    conductor = (armatures or objects or [fallback])[0]
    if conductor not in things:
        add_still_takes(conductor, names, ranges)
        conductor.animation_data.action = None
    play_takes(conductor, ranges)
    followers = [(thing, actions[thing], rests[thing]) for thing in things if thing is not conductor]

    def follow_take(*_):
        playing = [strip for track in tracks_of(conductor) if not track.mute
                   for strip in track.strips if not strip.mute]
        take = playing[0].name if len(playing) == 1 else None
        for thing, by_take, rest_action in followers:
            thing.animation_data.action = by_take.get(take, rest_action)

    bpy.app.handlers.frame_change_pre.append(follow_take)
    scene.frame_set(scene.frame_current)
