\begindata{text,1}
\textdsversion{12}
An animation in a table cell's text, and one alone:
\begindata{fad,2}
$N icon12
$N con10
$C 4
$T 20
$L andy25
$P 0,0,20000,120
$F
$V 5,5 5,5
$V 10,10 90,10
$V 90,10 90,60
$B 20,20 60,50
$S 30,90
A <label> & more
$A 150,20 -1,76
$V 100,80 -2,77
$F
$V 5,5 5,5
$V 10,30 90,30
$B 40,40 80,70
$S 50,90
A <label> & more
$V 1,1 -10000,0
$$
\enddata{fad,2}
\view{fadview,2,1,0,0}
\enddata{text,1}
