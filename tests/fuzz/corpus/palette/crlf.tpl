# short lines, upper case, tabs and CR LF
0 0 0 0
	FF FF FF f
68 37 2B 4
70 a4 b2 C
6F 3D 86 4
58 8D 43 8
35 28 79 4
B8 C7 6F c
6F 4F 25 4
43 39 00 4
9A 67 59 8
44 44 44 4
6C 6C 6C 8
9A D2 84 c
6C 5E B5 8
95 95 95 8
