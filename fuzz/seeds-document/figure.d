\begindata{text,1}
\begindata{figure,2}
$origin 0 0
$printscale 1.000000 1.000000
#none 0
\begindata{figogrp,3}
\figattr{
color:blue
}
$ 0 0 0 0 0
$endatt
\enddata{figogrp,3}
\begindata{figorect,4}
attrs: 3 2 10 red 12 0 andy 0 8 0 5 0
$ 80 80
$ 400 -200
$endatt
\enddata{figorect,4}
\begindata{figospli,5}
attrs: -1 1 10 green 10 0 andysans 1 4 3 48 2
$$ 0 4 0 0
$ 40 400
$ 100 50
$ 200 -30
$ 300 60
$endatt
\enddata{figospli,5}
\begindata{figotext,6}
\figattr{
fontsize:10
textpos:1
}
$ 100 500
$ 0 0
A=040label=012two=040lines=000
$endatt
\enddata{figotext,6}
\begindata{figoins,7}
attrs: -1 1 10 black 12 0 andy 0 8 0 5 0
$ 500 100
$ 200 200
\begindata{raster,8}
2 0 0 0 0 0 0 0
bits 8 8 2
ff|
81|
\enddata{raster,8}
$endatt
\enddata{figoins,7}
#end
\enddata{figure,2}
\view{figview,2,1,120,90}
\enddata{text,1}
