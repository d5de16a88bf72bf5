# Pixel difference of two renders of one view (render.py, transparent
# background): the share of pixels covered by either picture that differ,
# in coverage or by more than a tolerance in grey level; and a side-by-side
# PNG (first | second | differing pixels in red) to look at.
import numpy as np
from PIL import Image

TOLERANCE = 24  # grey levels of 255: shading noise between equal shapes


def load(path):
    return np.asarray(Image.open(path).convert("RGBA"), dtype=np.int16)


def difference(a_path, b_path, sheet_path=None):
    a, b = load(a_path), load(b_path)
    cover_a, cover_b = a[..., 3] > 127, b[..., 3] > 127
    either = cover_a | cover_b
    differs = (cover_a != cover_b) | (np.abs(a[..., :3] - b[..., :3]).max(axis=2) > TOLERANCE) & either
    if sheet_path:
        def flat(img):
            rgb = img[..., :3].astype(np.float32)
            alpha = img[..., 3:4].astype(np.float32) / 255
            return (rgb * alpha + 255 * (1 - alpha)).astype(np.uint8)
        marks = np.full(a.shape[:2] + (3,), 255, np.uint8)
        marks[either] = (200, 200, 200)
        marks[differs] = (220, 0, 0)
        Image.fromarray(np.concatenate([flat(a), flat(b), marks], axis=1)).save(sheet_path)
    return float(differs.sum()) / max(1, int(either.sum()))
