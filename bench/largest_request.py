"""A request at every limit, for measuring the tools' peak memory: a torus
of 1000 x 1000 quads (a million vertices, two million triangles), 32
attributes, target a tenth of the indices, target error 1.

    python3 bench/largest_request.py VERSION OUT [OPTIONS]

VERSION 1 is the filter's request; 2 adds a free flag byte per vertex (the
update tool's), OPTIONS e.g. 0x80000060 (steps, permissive, regularise).
Run by bench/tool_peak_memory.sh.
"""
import sys, struct, numpy as np
ver = int(sys.argv[1]); out = sys.argv[2]; opts = int(sys.argv[3], 0) if len(sys.argv) > 3 else 0
R = S = 1000; A = 32
u = 2*np.pi*np.arange(R)/R; v = 2*np.pi*np.arange(S)/S
U, Vv = np.meshgrid(u, v)  # rows=S, cols=R
tube = 0.3*(1+0.12*np.sin(5*U)*np.cos(3*Vv)+0.04*np.sin(17*U+11*Vv))
ring = 1+tube*np.cos(Vv)
P = np.stack([ring*np.cos(U), ring*np.sin(U), tube*np.sin(Vv)], -1).reshape(-1, 3).astype(np.float32)
Vc = P.shape[0]
att = np.empty((Vc, A), np.float32)
uu = U.reshape(-1); vv = Vv.reshape(-1)
for k in range(A): att[:, k] = np.sin((k+1)*uu + (k % 3)*vv)
w = np.ones(A, np.float32)
r, c = np.meshgrid(np.arange(S), np.arange(R), indexing='ij')
a = r*R + c; b = r*R + (c+1) % R; d = ((r+1) % S)*R + c; e = ((r+1) % S)*R + (c+1) % R
idx = np.stack([a, b, e, a, e, d], -1).reshape(-1).astype(np.uint32)
I = idx.size; T = (I//10)//3*3
magic = b'QELTLOD1'
with open(out, 'wb') as f:
    f.write(magic + struct.pack('<IIIIIIf', ver, Vc, I, A, T, opts, 1.0))
    f.write(P.tobytes()); f.write(att.tobytes()); f.write(w.tobytes()); f.write(idx.tobytes())
    if ver == 2:
        f.write(bytes((Vc+3)//4*4))
print(Vc, I, A, T)
