\begindata{text,1}
\textdsversion{12}
\template{default}
\define{note
attr:[LeftMargin LeftMargin Inch 32768]
attr:[Indent LeftMargin Inch -32768]
attr:[FontFace Italic Int Set]}
\chapter{A title

}\note{term	its text} \bold{one}
\italic{two}\^{)} \symbola{7}
\begindata{fnote,2}
\textdsversion{12}
A note.\
\enddata{fnote,2}
\view{fnotev,2,0,0,0}

\begindata{table,3}
\cols 99 99
-	-
| 'a	| 1	| 
=	
| 	| =[r-1,c]*2	| 
\enddata{table,3}
\view{spread,3,0,0,0}
\begindata{eq,4}
{ x sup { 2 } over { alpha } + root { y } } \enddata{eq,4}
\view{eqview,4,0,0,0}
\begindata{link,5}
4
http://example.org/
0
0
U
\begindata{link,5}
Datastream version: 2
A link
2
andysans8b
black
white
\enddata{link,5}
\enddata{link,5}
\view{linkview,5,0,0,0}
\begindata{writestamp,6}
Datastream version: 1
%o %A, %Y
andysans12
717969942
\enddata{writestamp,6}
\view{writestampview,6,0,0,0}\
\enddata{text,1}
