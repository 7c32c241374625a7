\begindata{text,1}
\textdsversion{12}
\template{default}
\define{global
}
\chapter{Pictures in a document}

An example of our own for andrew2pbm: rasters in a text, one of them
nested in a table cell, a drawing, an animation, and a raster whose
rows stop short, which is listed with its message and hides nothing
after it.

\begindata{raster,1}
2 0 65536 65536 0 0 48 32
bits 1 48 32
L|
h0ff0h|
h7ffeh|
hf00f|
g03c003c0g|
g07he0g|
g0eh70g|
g0ch30g|
g18h18g|
g38f00f1cg|
g30?00f0cg|
g30F00F0Cg|
g60f00f06g|
g60h06g|
g60!0006g|
g60h06g|
g60800106g|
g60800106g|
g60800106g|
g60800106g|
g30c0030cg|
g3060
  060cg|
g38300c1cg|
g181ff818g|
g0c07e030g|
g0eh70g|
g07he0g|
g03c003c0g|
hf00fh|
h7ffeh|
h0ff0h|
L|
\enddata{raster,1}
\view{rasterview,1,0,0,0}

Rings, 192 by 128 pixels:

\begindata{raster,2}
2 0 65536 65536 0 0 192 128
bits 2 192 128
3fc07f807fc00fGhJ80g7ff801GgG01fe|
7f80GgG801ffcg07Jf0g1ffcgG807f80G|
7fgfe01Gg7ff0g3fJfeg07Gg7fc03f807f|
fe01fc03fegGc001Lc001G803fe01fc03f|
fe03fc07fc01G8007Lf0gGc01ff01fe03f|
fc07f807f807feg1fGfch1fGfcg3ff00ff00ff01f|
f807f00ff00ffcg7fG80iHg1ff807f807f00f|
f80fe01fe01ff801Gfcj1fGc00ffc03fc03f80f|
f01fe03fc03fe003Ge0j03Ge003fe01fe03fc07|
f01fc07f807fc00fG80kGf801GgG01fc07|
e03f807fgG801ffcl1ffcgG807fgfe03|
c07fgfe01Gg7ff0g03He0g07Gg7fc03f807f01|
c07f01fe03fegGe0g3fHfeg03G803fe03fc07f01|
80fe03fc07fc01G8001Jc0gGc01ff01fe03f80|
80fe03f807f807feg0fJf8g3ff00ff00fe03f80|
01fc07f00ff00ffcg3fJfeg1ff807f807f01fc0|
01f80ff01fe01ff8gL800ffc03fc07f80fc0|
03f80fe03fc03fe003Gfeh3fGe003fe01fe03f80fe0|
07f01fc03f807fc00fGe0h03Gf801Ggfe01fc07f0|
07f01fc07fgG801fGj7ffcgG807f01fc07f0|
0fe03f80G01Gg7ff8j0fGg7fc07f80fe03f8|
0fe07f01fe03fegGe0j03G803fe03fc07f03f8|
0fc07f01fc03fc01G80kGc01fe01fc07f01f8|
1fc0fe03f807f807Gg01Hc0g7ff00ff00fe03f81fc|
1f80fe03f80ff00ffcg0fHf8g1ff807f80fe03f80fc|
3f81fc07f01fe01ff8g7fIg0ffc03fc07f01fc0fe|
3f01fc0fe01fc03fe001Jc003fe01fc03f81fc07e|
7f03f80fe03f807fc007Jf001Ggfe03f80fe07f|
7f03f81fc07f80G801fJfcgG80G01fc0fe07f|
7e03f01fc07f01Gg7fGh7fGg7fc07f01fc07e03f|
fe07f03f80fe01fegGf8h0fG803fc03f80fe07f03f|
fc07e03f81fc03fc01Gc0h01Gc01fe01fc0fe03f01f|
fc0fe07f01fc07f807Gj7ff00ff01fc07f03f81f|
fc0fc07f03f80ff00ffcj1ff807f80fe07f01f81f|
f80fc07e03f80fe01ff8j0ffc03f80fe03f01f80f|
f81fc0fe07f01fc03fe0g7fGg03fe01fc07f03f81fc0f|
f81f80fc07e03fc07fc003He001G01fe03f01f80fc0f|
f01f81fc0fe03f80G801fHfcgG80fe03f81fc0fc07|
f03f81f80fc07fgGg3fHfeg7f807f01f80fc0fe07|
f03f01f81fc07f01fegJ803fc07f01fc0fc07e07|
f03f03f81fc0fe03fc01Jc01fe03f81fc0fe07e07|
e07f03f01f80fc07f807Gc001Gf00ff01f80fc07e07f03|
e07e03f03f81fc07f00ffeh3ff807f01fc0fe07e03f03|
e07e07f03f01f80fe01ff8h0ffc03f80fc07e07f03f03|
e07e07e03f03f80fe03fe0h03fe03f80fe07e03f03f03|
c07e07e07f03f01fc07fc0h01G01fc07e07f03f03f01|
c0fc07e07e03f01f807f80iGgfc07e03f03f01f81|
c0fc0fe07e07f03f80Gg1ffcg7f80fe07f03f03f81f81|
c0fc0fc0fe07e03f01fegH803fc07e03f03f81f81f81|
c0fc0fc0fc07e07f01fc01Hc01fc07f03f01f81f81f81|
c0fc0fc0fc0fe07e03f807Hf00fe03f03f81f81f81f81|
81fc0fc0fc0fc07e07f00fHf807f03f01f81f81f81fc0|
81f81fc0fc0fc0fe07f01fHfc07f03f81f81f81fc0fc0|
81f81f81fc0fc0fc07e03ff007fe03f01f81f81fc0fc0fc0|
81f81f81f81fc0fc0fe03fc001fe03f81f81fc0fc0fc0fc0|
81f81f81f81f81fc0fc07f80gG01f81fc0fc0fc0fc0fc0|
81f81f81f81f81f80fc0Gh7f81f80fc0fc0fc0fc0fc0|
81f81f81f81f81f81fc0feh3f81fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f80fch1f80fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f81fc07f01fc0fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f81f80ff80fc0fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f81f81ffc0fc0fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f81f81ffc0fc0fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f81f81ffc0fc0fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f81f81ffc0fc0fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f81f81ffc0fc0fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f81f81ffc0fc0fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f81f81ffc0fc0fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f81f80ff80fc0fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f81fc07f01fc0fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81f80fch1f80fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f81fc0feh3f81fc0fc0fc0fc0fc0fc0|
81f81f81f81f81f80fc0Gh7f81f80fc0fc0fc0fc0fc0|
81f81f81f81f81fc0fc07f80gG01f81fc0fc0fc0fc0fc0|
81f81f81f81fc0fc0fe03fc001fe03f81f81fc0fc0fc0fc0|
81f81f81fc0fc0fc07e03ff007fe03f01f81f81fc0fc0fc0|
81f81fc0fc0fc0fe07f01fHfc07f03f81f81f81fc0fc0|
81fc0fc0fc0fc07e07f00fHf807f03f01f81f81f81fc0|
c0fc0fc0fc0fe07e03f807Hf00fe03f03f81f81f81f81|
c0fc0fc0fc07e07f01fc01Hc01fc07f03f01f81f81f81|
c0fc0fc0fe07e03f01fegH803fc07e03f03f81f81f81|
c0fc0fe07e07f03f80Gg1ffcg7f80fe07f03f03f81f81|
c0fc07e07e03f01f807f80iGgfc07e03f03f01f81|
c07e07e07f03f01fc07fc0h01G01fc07e07f03f03f01|
e07e07e03f03f80fe03fe0h03fe03f80fe07e03f03f03|
e07e07f03f01f80fe01ff8h0ffc03f80fc07e07f03f03|
e07e03f03f81fc07f00ffeh3ff807f01fc0fe07e03f03|
e07f03f01f80fc07f807Gc001Gf00ff01f80fc07e07f03|
f03f03f81fc0fe03fc01Jc01fe03f81fc0fe07e07|
f03f01f81fc07f01fegJ803fc07f01fc0fc07e07|
f03f81f80fc07fgGg3fHfeg7f807f01f80fc0fe07|
f01f81fc0fe03f80G801fHfcgG80fe03f81fc0fc07|
f81f80fc07e03fc07fc003He001G01fe03f01f80fc0f|
f81fc0fe07f01fc03fe0g7fGg03fe01fc07f03f81fc0f|
f80fc07e03f80fe01ff8j0ffc03f80fe03f01f80f|
fc0fc07f03f80ff00ffcj1ff807f80fe07f01f81f|
fc0fe07f01fc07f807Gj7ff00ff01fc07f03f81f|
fc07e03f81fc03fc01Gc0h01Gc01fe01fc0fe03f01f|
fe07f03f80fe01fegGf8h0fG803fc03f80fe07f03f|
7e03f01fc07f01Gg7fGh7fGg7fc07f01fc07e03f|
7f03f81fc07f80G801fJfcgG80G01fc0fe07f|
7f03f80fe03f807fc007Jf001Ggfe03f80fe07f|
3f01fc0fe01fc03fe001Jc003fe01fc03f81fc07e|
3f81fc07f01fe01ff8g7fIg0ffc03fc07f01fc0fe|
1f80fe03f80ff00ffcg0fHf8g1ff807f80fe03f80fc|
1fc0fe03f807f807Gg01Hc0g7ff00ff00fe03f81fc|
0fc07f01fc03fc01G80kGc01fe01fc07f01f8|
0fe07f01fe03fegGe0j03G803fe03fc07f03f8|
0fe03f80G01Gg7ff8j0fGg7fc07f80fe03f8|
07f01fc07fgG801fGj7ffcgG807f01fc07f0|
07f01fc03f807fc00fGe0h03Gf801Ggfe01fc07f0|
03f80fe03fc03fe003Gfeh3fGe003fe01fe03f80fe0|
01f80ff01fe01ff8gL800ffc03fc07f80fc0|
01fc07f00ff00ffcg3fJfeg1ff807f807f01fc0|
80fe03f807f807feg0fJf8g3ff00ff00fe03f80|
80fe03fc07fc01G8001Jc0gGc01ff01fe03f80|
c07f01fe03fegGe0g3fHfeg03G803fe03fc07f01|
c07fgfe01Gg7ff0g03He0g07Gg7fc03f807f01|
e03f807fgG801ffcl1ffcgG807fgfe03|
f01fc07f807fc00fG80kGf801GgG01fc07|
f01fe03fc03fe003Ge0j03Ge003fe01fe03fc07|
f80fe01fe01ff801Gfcj1fGc00ffc03fc03f80f|
f807f00ff00ffcg7fG80iHg1ff807f807f00f|
fc07f807f807feg1fGfch1fGfcg3ff00ff00ff01f|
fe03fc07fc01G8007Lf0gGc01ff01fe03f|
fe01fc03fegGc001Lc001G803fe01fc03f|
7fgfe01Gg7ff0g3fJfeg07Gg7fc03f807f|
7f80GgG801ffcg07Jf0g1ffcgG807f80G|
\enddata{raster,2}
\view{rasterview,2,0,0,0}

\begindata{table,3}
\cols 300
\begindata{text,4}
A wave in a cell:
\begindata{raster,5}
2 0 65536 65536 0 0 240 80
bits 5 240 80
ZP|
c0jc0jc0jc0jc0jc0i01|
80zn01|
80zn01|
c0jc0jc0jc0jc0jc0i01|
c0jc0jc0jc0jc0jc0i01|
80zn01|
80zn01|
c0jc0jc0jc0jc0jc0i01|
c0jc0jc0jc0jc0jc0i01|
80zn01|
80zn01|
c0jc0jc0jc0jc0jc0i01|
c0jc0jc0jc0jc0jc0i01|
80zn01|
80zn01|
c0jc0jc0jc0jc0jc0i01|
c0jc0jc0jc0jc0jc0i01|
80l03feo03feo03|
80l0fG80n0fG80n0f|
c0jc0g1fGc0c0jc0h1fGc0jc0i1f|
c0jc0g7fGe0c0jc0h7fGe0jc0i7f|
80lHf8nHf8nG|
80k01Hfcm01Hfcm01G|
c0jc003fc01fec0jc0g03fc01fejc0h03fd|
c0jc007f0g7ec0jc0g07f0gfejc0h07f1|
80k07e0g3fm07e0g3fm07e1|
80k0f80g1f80l0f80g1f80l0f81|
c0jc01fh07c0jc0g1fhc7c0ic0h1f01|
c0jc03eh03e0jc0g3ehc3e0ic0h3e01|
80k7ch01e0l7ch01e0l7c01|
80k78h01f0l78h01f0l7801|
c0jc0f8if8jc0gf8hc0f8ic0hf801|
c0jc1f0ifcjc001f0hc07cic0g01f001|
80j01e0i3ck01e0i3ck01e001|
80j03c0i1ek03c0i1ek03c001|
c0jc780idfjc00780hc01fic0g078001|
c0jcf80icfjc00f80hc00fic0g0f8001|
80j0fj0780j0fj0780j0fg01|
c0j1ej03c0j1ej03c0j1eg01|
e0jfejc3e0ic03eic003e0hc0g3eg01|
e0jfcjc1e0ic03cic001e0hc0g3cg01|
f0j78kf0j78kf0j78g01|
f8jf0kf8jf0kf8jf0g01|
fci01f0jc078ic1f0ic0g78hc001f0g01|
fci01e0jc03cic1e0ic0g3chc001e0g01|
9ei03c0k1ei03c0k1ei03c0g01|
9fi07c0k1fi07c0k1fi07c0g01|
cf80h0fc0jc00f80hcf80ic0g0f80gc00f80g01|
c7c0h1fc0jc00780hdfjc0g0780gc01fh01|
83c0h1el07c0h1el07c0h1eh01|
83e0h3el03e0h3el03e0h3eh01|
c1f0h7cc0jc001f0hfcjc0g01f0gc07ch01|
c0f8hf8c0jc0gf8g01f8jc0hf8gc1f8h01|
807eg03f0m7eg03f0m7eg03f0h01|
803fg07e0m7fg07e0m7fg07e0h01|
c03fc01fe0c0jc0g3fc01fe0jc0h3fc0dfe0h01|
c01fHc0c0jc0g1fHc0jc0h1fHc0h01|
800fH80m0fH80m0fH80h01|
8007Hn07Gfen07Gfei01|
c001Gfcgc0jc0g01Gfcc0jc0h01Gfci01|
c0gGf8gc0jc0hGf8c0jc0iGf8i01|
80g3fe0o3fe0o3fe0i01|
80zn01|
c0jc0jc0jc0jc0jc0i01|
c0jc0jc0jc0jc0jc0i01|
80zn01|
80zn01|
c0jc0jc0jc0jc0jc0i01|
c0jc0jc0jc0jc0jc0i01|
80zn01|
80zn01|
c0jc0jc0jc0jc0jc0i01|
c0jc0jc0jc0jc0jc0i01|
80zn01|
80zn01|
c0jc0jc0jc0jc0jc0i01|
c0jc0jc0jc0jc0jc0i01|
80zn01|
ZP|
\enddata{raster,5}
\view{rasterview,5,0,0,0}
\enddata{text,4}
\enddata{table,3}
\view{spread,3,0,0,0}

A drawing made with the zip editor:

\begindata{zip,7}
%ViewWidth 240
%ViewHeight 160
*N;-900,600
>-300,200
G10
*A;-600,400
Fandysans10b
TRead
MCM
*O;-300,400
>300,400
*N;300,600
>900,200
G10
*A;600,400
Fandysans10b
TDraw
MCM
*C;-600,200
>-150,-300
*C;600,200
>150,-300
*J;0,-450
>250,0
G40
*A;0,-450
Fandy12i
TSVG
MCM
*M;0,-450
>-350,-450;350,-450;350,350
\enddata{zip,7}
\view{zipview,7,1,240,160}

And an animation, which plays where SVG animates:

\begindata{fad,8}
$N icon12
$C 12
$T 40
$L andy12
$P 0,0,240,100
$F
$B 20,20 60,60
$V 20,80 220,80
$S 90,40
Bounce
$A 225,15 -1,76
$F
$B 100,50 130,79
$V 20,80 220,80
$S 90,40
Bounce
$A 225,15 -1,76
$F
$B 180,20 220,60
$V 20,80 220,80
$S 90,40
Bounce
$A 225,15 -1,76
$$
\enddata{fad,8}
\view{fadview,8,2,0,0}

\begindata{raster,6}
2 0 65536 65536 0 0 16 4
bits 6 16 4
Gff|
H|
\enddata{raster,6}
\view{rasterview,6,0,0,0}

The end.
\enddata{text,1}
