CREATE TABLE dbo.Norvik_TermETH_Zaznamy(
  Token nvarchar(40) NOT NULL,
  DatumPor datetime NOT NULL,
  Zapsano bit NOT NULL,
  CONSTRAINT PK__Norvik_TermETH_Zaznamy__Token PRIMARY KEY CLUSTERED (Token) ON [PRIMARY]
) ON [PRIMARY]
